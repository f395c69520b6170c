#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/env.h"
#include "commands/context.h"

namespace tallybrook::testing {

// Runs commands::Execute in-process with captured streams and a fixed environment.
struct InProcess {
  base::MapEnv env;
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  commands::Context ctx;

  explicit InProcess(std::map<std::string, std::string> vars = {}, bool terminal = false);
  int Run(const std::vector<std::string>& args);
};

}  // namespace tallybrook::testing
