#pragma once

namespace tallybrook::commands {

// Builds the command tree, runs one command on the process arguments and returns the
// process's exit status: 0 on success, 1 on a failure, 130 when the user cancelled.
int Execute(int argc, char** argv);

}  // namespace tallybrook::commands
