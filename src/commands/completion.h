#pragma once

#include <string>

#include "commands/tree.h"

namespace tallybrook::commands {

// Shell completion scripts generated from the command tree: commands, aliases and flags.
std::string BashCompletion(const Command& root);
std::string ZshCompletion(const Command& root);
std::string FishCompletion(const Command& root);

// Adds the "completion" command (with bash, zsh and fish below it) to the root.
void completionCmd(Command& root, Context& ctx);

}  // namespace tallybrook::commands
