/*
 * Builds a command's session and API clients from its Context, handing core the environment,
 * clock, flags and a client factory, and rewords a server's session-expired refusal when the token
 * came from TALLYBROOK_TOKEN.
 */
#include "commands/session.h"

#include "commands/progress.h"

namespace tallybrook::commands {

base::Result<void> explainRefusedEnvToken(const Context& ctx, base::Result<void> result) {
  // Sign-in refusals are not session refusals (they carry no session-expired kind).
  if (result.ok() || !base::Is(result.error(), api::kSessionExpired) ||
      ctx.env.Get("TALLYBROOK_TOKEN").empty()) {
    return result;
  }
  // The new error keeps status 401 and the session-expired kind, so callers that test for that
  // kind still see it; only the text changes.
  return base::Error(
      "Tallybrook refused the token in TALLYBROOK_TOKEN: it may have expired or been revoked. "
      "Set a current token, or unset TALLYBROOK_TOKEN to use your saved accounts",
      401, &api::kSessionExpired);
}

std::string serverFlag(const Context& ctx) { return core::serverFlag(ctx.flags.server, ctx.env); }

api::Client newClient(const Context& ctx, std::string_view server, std::string token) {
  api::Client c = core::newClient(ctx.clientFactory, server, std::move(token), ctx.version);
  // The spinner wraps whatever transport the factory set, or the curl one when it set none, and
  // only when a progress descriptor is open.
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
                           // Every client core makes for the session goes through newClient, so it
                           // also gets the version and the spinner.
                           return newClient(ctx, server, std::move(token));
                         }});
}

}  // namespace tallybrook::commands
