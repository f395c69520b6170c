#pragma once

#include "commands/context.h"
#include "commands/tree.h"

namespace tallybrook::commands {

// Adds "licenses" (list, issue, show, revoke, suspend, reinstate) to the root.
void licensesCmd(Command& parent, Context& ctx);

}  // namespace tallybrook::commands
