/*
 * Builds the process's own IO and sets each stream's terminal flag from what isatty reports on its
 * descriptor.
 */
#include "base/io.h"

#include <unistd.h>

#include <iostream>

namespace tallybrook::base {

IO ProcessIO() {
  IO io;
  io.in = &std::cin;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.inTerminal = isatty(0) == 1;
  io.outTerminal = isatty(1) == 1;
  io.errTerminal = isatty(2) == 1;
  return io;
}

}  // namespace tallybrook::base
