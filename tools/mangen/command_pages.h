#pragma once

#include <string>
#include <vector>

#include "commands/tree.h"
#include "page.h"

namespace tallybrook::mangen {

// One page per command of the tree, the root's first, each from the command's help; commands
// whose name starts with "_" are internal and get none.
std::vector<Page> CommandPages(commands::Tree& tree, const std::string& date);

// "tallybrook licenses show" -> "tallybrook-licenses-show"
std::string PageName(const commands::Command& cmd);

}  // namespace tallybrook::mangen
