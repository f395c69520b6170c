#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "tui/world.h"

namespace tallybrook::tui {

// Opens the full-screen app on the terminal: loads the account store (its failure is returned
// before anything is drawn) and runs until the user quits. server is the normalised server
// choice of the command line (may be empty); version is the program's version text.
base::Result<void> Run(const std::string& server, const std::string& version);
// The same with another outside world (tests, the pty demo).
base::Result<void> Run(const std::string& server, const std::string& version,
                       std::shared_ptr<const World> world);

}  // namespace tallybrook::tui
