#include "commands/session.h"

#include "base/quote.h"

namespace tallybrook::commands {

std::string serverFlag(const Context& ctx) {
  if (!ctx.flags.server.empty()) return config::NormalizeServer(ctx.flags.server);
  const std::string env = ctx.env->Get("TALLYBROOK_SERVER");
  if (!env.empty()) return config::NormalizeServer(env);
  return "";
}

api::Client newClient(const Context& ctx, std::string_view server, std::string token) {
  api::Client c = api::Client::New(server, std::move(token));
  c.UserAgent = "tallybrook-cli/" + ctx.version;
  return c;
}

base::Result<session> signedIn(Context& ctx) {
  session s;
  const std::string token = ctx.env->Get("TALLYBROOK_TOKEN");
  if (!token.empty()) {
    std::string server = serverFlag(ctx);
    if (server.empty()) server = config::DefaultServer();
    s.envAccount.Server = server;
    s.envAccount.Token = token;
    s.client = std::make_shared<api::Client>(newClient(ctx, server, token));
    return s;
  }

  TRY(config::Config cfg, config::Load(*ctx.env));
  config::Account* account = cfg.Active();
  if (!ctx.flags.account.empty()) {
    account = cfg.Find(ctx.flags.account);
    if (account == nullptr) {
      return base::Error("no saved account matches " + base::Quote(ctx.flags.account) +
                         ". See `tallybrook switch`");
    }
  }
  if (account == nullptr) {
    return base::Error(
        "you're not signed in. Run `tallybrook login` (or `tallybrook signup` to create an "
        "organization)");
  }
  if (account->Expired(ctx.clock())) {
    return base::Error("your session for " + account->Email +
                       " expired. Run `tallybrook login` to sign in again");
  }
  s.index = static_cast<size_t>(account - cfg.Accounts.data());
  s.client = std::make_shared<api::Client>(newClient(ctx, account->Server, account->Token));
  s.cfg = std::move(cfg);
  return s;
}

}  // namespace tallybrook::commands
