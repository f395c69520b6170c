#include "support/cli.h"

#include "commands/root.h"

namespace tallybrook::testing {

InProcess::InProcess(std::map<std::string, std::string> vars, bool terminal)
    : env(std::move(vars)), ctx(env) {
  ctx.io.in = &in;
  ctx.io.out = &out;
  ctx.io.err = &err;
  ctx.io.inTerminal = terminal;
  ctx.io.outTerminal = terminal;
}

int InProcess::Run(const std::vector<std::string>& args) {
  ctx.flags = {};
  return commands::Execute(ctx, args);
}

}  // namespace tallybrook::testing
