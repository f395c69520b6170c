#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "tui/session.h"
#include "tui/world.h"

namespace tallybrook::tui {

// Opens the full-screen app on the terminal: loads the account store and picks the account
// (their failures, and flags that name no saved account, are returned before anything is
// drawn) and runs until the user quits.
base::Result<void> Run(Options opts);
// The same with another outside world (tests, the pty demo).
base::Result<void> Run(Options opts, std::shared_ptr<const World> world);

}  // namespace tallybrook::tui
