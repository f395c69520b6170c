#include "commands/root.h"

namespace tallybrook::commands {

int Execute(int, char**) { return 0; }

}  // namespace tallybrook::commands
