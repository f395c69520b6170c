#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/io.h"
#include "base/time.h"

namespace term {
class Form;
}

namespace tallybrook::commands {

// The three global flags, set by the parser before a command runs.
struct GlobalFlags {
  bool json = false;
  std::string account;
  std::string server;
};

// Runs a form on the terminal until it is completed (ok) or aborted (term::ErrUserAborted).
// The default runs it inline on the process's terminal; tests put in one that drives keys.
using FormRunner = std::function<base::Result<void>(term::Form&)>;

// Everything a command reads from the outside world, so commands run in-process in tests.
struct Context {
  base::IO io;
  const base::Env* env = nullptr;
  base::Clock clock = base::SystemClock();
  GlobalFlags flags;
  FormRunner formRunner;
  std::string version = "0.1.0";

  // The result of the command that ran; Execute reports it.
  base::Result<void> result;
  void finish(base::Result<void> r) { result = std::move(r); }
};

}  // namespace tallybrook::commands
