#include "core/session.h"

#include <algorithm>
#include <vector>

#include "base/quote.h"

namespace tallybrook::core {
namespace {

// A token travels in a header line, which a line break or another control character would
// end or corrupt.
bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

}  // namespace

base::Result<config::Account*> findAccount(config::Config& cfg, std::string_view reference) {
  const std::vector<config::Account*> found = cfg.Matches(reference);
  if (found.empty()) return static_cast<config::Account*>(nullptr);
  if (found.size() == 1) return found.front();
  // Each candidate by its e-mail where that names it alone, else by its id.
  bool byEmail = true;
  std::string names;
  for (const config::Account* a : found) {
    const auto sameEmail =
        std::count_if(cfg.Accounts.begin(), cfg.Accounts.end(),
                      [a](const config::Account& b) { return base::EqualFold(a->Email, b.Email); });
    if (!names.empty()) names += ", ";
    if (sameEmail == 1) {
      names += a->Email;
    } else {
      names += a->ID();
      byEmail = false;
    }
  }
  return base::Error(
      base::QuoteInput(reference) + " matches " + std::to_string(found.size()) +
      " saved accounts: " + names +
      (byEmail ? ". Pass the email of the one you mean" : ". Pass one of these instead"));
}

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
    if (hasControl(token)) {
      return base::Error(
          "TALLYBROOK_TOKEN holds a line break or another control character. Set it to the "
          "token alone");
    }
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
    TRY(account, findAccount(cfg, in.accountFlag));
    if (account == nullptr) {
      return base::Error("no saved account matches " + base::QuoteInput(in.accountFlag) +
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
