#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "commands/root.h"

int main(int argc, char** argv) {
  const int status = tallybrook::commands::Execute(argc, argv);
#ifdef TB_EXIT_HANDLERS
  return status;
#else
  // The command is over and has reported how its output went. What the exit handlers would
  // still do (the network libraries' clean-up, freeing what the process holds) only costs
  // time, so the process ends here, once everything written is flushed.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
