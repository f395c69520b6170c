#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.h"
#include "commands/tree.h"

namespace tallybrook::commands {

// Builds the command tree, runs one command on the process arguments and returns the
// process's exit status: 0 on success, 1 on a failure, 130 when the user cancelled.
int Execute(int argc, char** argv);
// The same for a prepared context and arguments (without the program name).
int Execute(Context& ctx, const std::vector<std::string>& args);

// The root command with every command below it.
std::unique_ptr<Tree> newRoot(Context& ctx);
// The same, or only the branch of the command named first when that is one of the root's
// commands (or one of their other names): all that a command line starting with it can reach.
std::unique_ptr<Tree> newRoot(Context& ctx, std::string_view first);

// Turns a command's result into the exit status, printing the error line or "Cancelled.".
int report(Context& ctx, const base::Result<void>& result);

}  // namespace tallybrook::commands
