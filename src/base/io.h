#pragma once

#include <iosfwd>

namespace tallybrook::base {

// The standard-streams seam: commands write through this, so tests run them in-process.
// The descriptors are those of the real terminal, used only when a form takes it over.
struct IO {
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  bool inTerminal = false;
  bool outTerminal = false;
  bool errTerminal = false;
  int inFd = 0;
  int outFd = 1;
  int errFd = 2;
};

// The process's own streams, with their terminal flags read from the descriptors.
IO ProcessIO();

}  // namespace tallybrook::base
