#include "core/session.h"

#include "base/quote.h"

namespace tallybrook::core {

api::Client newClient(const ClientFactory& make, std::string_view server, std::string token,
                      std::string_view version) {
  api::Client c =
      make ? make(server, std::move(token)) : api::Client::New(server, std::move(token));
  c.UserAgent = "tallybrook-cli/" + std::string(version);
  return c;
}

std::string serverFlag(std::string_view flag, const base::Env& env) {
  if (!flag.empty()) return config::NormalizeServer(flag);
  const std::string fromEnv = env.Get("TALLYBROOK_SERVER");
  if (!fromEnv.empty()) return config::NormalizeServer(fromEnv);
  return "";
}

base::Result<Session> signedIn(const SessionInputs& in) {
  Session s;
  const std::string token = in.env.Get("TALLYBROOK_TOKEN");
  if (!token.empty()) {
    std::string server = serverFlag(in.serverFlag, in.env);
    if (server.empty()) server = config::DefaultServer();
    s.envAccount.Server = server;
    s.envAccount.Token = token;
    s.client = std::make_shared<api::Client>(in.newClient(server, token));
    return s;
  }

  TRY(config::Config cfg, config::Load(in.env));
  config::Account* account = cfg.Active();
  if (!in.accountFlag.empty()) {
    account = cfg.Find(in.accountFlag);
    if (account == nullptr) {
      return base::Error("no saved account matches " + base::Quote(in.accountFlag) +
                         ". See `tallybrook switch`");
    }
  }
  const base::Error notSignedIn(
      "you're not signed in. Run `tallybrook login` (or `tallybrook signup` to create an "
      "organization)");
  if (account == nullptr) return notSignedIn;
  if (account->Expired(in.clock())) {
    return base::Error("your session for " + account->Email +
                       " expired. Run `tallybrook login` to sign in again");
  }
  TRY(std::string saved, cfg.TokenOf(*account));
  // Removed from the keyring by another program: that account is signed out.
  if (saved.empty()) return notSignedIn;
  s.index = static_cast<size_t>(account - cfg.Accounts.data());
  s.client = std::make_shared<api::Client>(in.newClient(account->Server, saved));
  s.cfg = std::move(cfg);
  return s;
}

}  // namespace tallybrook::core
