#pragma once

#include <string_view>
#include <vector>

#include "api/records.h"
#include "commands/context.h"
#include "commands/tree.h"

// The machines a licence is activated on.
namespace tallybrook::commands {

// licenses machines and licenses deactivate (alias free), added to the licences group.
void machinesCmds(Command& licenses, Context& ctx);

// The machines a reference names: the one whose id it is; else those whose host name it is
// (any case); else those whose fingerprint starts with it (any case). None for a blank one.
std::vector<const api::Machine*> MatchMachines(const std::vector<api::Machine>& machines,
                                               std::string_view reference);

}  // namespace tallybrook::commands
