#include "commands/session.h"

#include "commands/progress.h"

namespace tallybrook::commands {

std::string serverFlag(const Context& ctx) { return core::serverFlag(ctx.flags.server, ctx.env); }

api::Client newClient(const Context& ctx, std::string_view server, std::string token) {
  api::Client c = core::newClient(ctx.clientFactory, server, std::move(token), ctx.version);
  if (ctx.progressFd >= 0)
    c.Wire = withSpinner(c.Wire ? c.Wire : api::CurlTransport(), ctx.progressFd);
  return c;
}

base::Result<core::Session> signedIn(Context& ctx) {
  return core::signedIn({.env = ctx.env,
                         .clock = ctx.clock,
                         .accountFlag = ctx.flags.account,
                         .serverFlag = ctx.flags.server,
                         .newClient = [&ctx](std::string_view server, std::string token) {
                           return newClient(ctx, server, std::move(token));
                         }});
}

}  // namespace tallybrook::commands
