#include "commands/session.h"

namespace tallybrook::commands {

std::string serverFlag(const Context& ctx) { return core::serverFlag(ctx.flags.server, ctx.env); }

api::Client newClient(const Context& ctx, std::string_view server, std::string token) {
  return core::newClient(ctx.clientFactory, server, std::move(token), ctx.version);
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
