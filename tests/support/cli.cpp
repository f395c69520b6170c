#include "support/cli.h"

#include <istream>

#include "commands/root.h"

namespace tallybrook::testing {

InProcess::InProcess(std::map<std::string, std::string> vars, bool terminal)
    : env(std::move(vars)), ctx(env) {
  ctx.io.in = &in;
  ctx.io.out = &out;
  ctx.io.err = &err;
  ctx.io.inTerminal = terminal;
  ctx.io.outTerminal = terminal;
  // What a person types at the "terminal" is the next line of the input.
  ctx.secretReader = [this](std::string_view) -> base::Result<std::string> {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
}

int InProcess::Run(const std::vector<std::string>& args) {
  ctx.flags = {};
  return commands::Execute(ctx, args);
}

}  // namespace tallybrook::testing
