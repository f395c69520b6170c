#pragma once

#include "commands/context.h"
#include "commands/tree.h"

// What the organization looks like at a glance, and whether the service is well.
namespace tallybrook::commands {

void overviewCmd(Command& parent, Context& ctx);
void healthCmd(Command& parent, Context& ctx);

}  // namespace tallybrook::commands
