#pragma once

#include <string>

#include "commands/tree.h"

namespace tallybrook::commands {

// The name of the subcommand of group that the user probably meant by word: the one whose name
// or alias is fewest edits away (at most two, one for a word of four letters or fewer), or
// begins with it; empty when none is close.
std::string closestCommand(const Command& group, const std::string& word);

// The flag of cmd (its own or a global one, with its dashes) that the user probably meant by
// the long flag typed ("--staus"), by the same measure; empty when none is close.
std::string closestFlag(const Command& cmd, const std::string& typed);

}  // namespace tallybrook::commands
