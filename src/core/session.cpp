/*
 * Decides which account a command acts as and builds the client for it. signedIn prefers
 * TALLYBROOK_TOKEN and checks it for control characters and the API-key shape. Otherwise it loads
 * the configuration, lets chooseAccount pick the account (with findAccount resolving references
 * and explaining ambiguity), rejects an expired session and reads the saved token. The Session it
 * returns owns the configuration and finds its account by index. newClient and serverFlag supply
 * the client and the server address.
 */
#include "core/session.h"

#include <algorithm>
#include <vector>

#include "base/quote.h"

namespace tallybrook::core {
namespace {

// API keys ("tb_live_…") are for the vendor's applications; sessions are dotted tokens.
bool apiKeyShape(std::string_view token) {
  // For example, "tb_live_x" has the API-key shape, while "tb_a.b" does not because it contains a
  // dot.
  return base::StartsWith(token, "tb_") && token.find('.') == std::string_view::npos;
}

}  // namespace

bool UsableToken(std::string_view token) {
  return std::none_of(token.begin(), token.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Below 0x20 covers NUL, tab, line feed and carriage return, and 0x7f is DEL. Bytes from 0x80
    // up pass, so UTF-8 text is accepted.
    return b < 0x20 || b == 0x7f;
  });
}

base::Result<config::Account*> findAccount(config::Config& cfg, std::string_view reference) {
  const std::vector<config::Account*> found = cfg.Matches(reference);
  // No match is a success holding null, so callers can tell "none" apart from "several".
  if (found.empty()) return static_cast<config::Account*>(nullptr);
  if (found.size() == 1) return found.front();
  // Each candidate by its e-mail where that names it alone, else by its id.
  bool byEmail = true;
  std::string names;
  for (const config::Account* a : found) {
    // The count runs over every saved account, not only the candidates, so an e-mail shared with
    // any other account cannot name one alone.
    const auto sameEmail =
        std::count_if(cfg.Accounts.begin(), cfg.Accounts.end(),
                      [a](const config::Account& b) { return base::EqualFold(a->Email, b.Email); });
    if (!names.empty()) names += ", ";
    if (sameEmail == 1) {
      names += a->Email;
    } else {
      names += a->ID();
      // A single candidate named by id switches the closing advice, since its e-mail would not
      // pick it out.
      byEmail = false;
    }
  }
  return base::Error(
      base::QuoteInput(reference) + " matches " + std::to_string(found.size()) +
      " saved accounts: " + names +
      (byEmail ? ". Pass the email of the one you mean" : ". Pass one of these instead"));
}

base::Result<config::Account*> chooseAccount(config::Config& cfg, std::string_view accountFlag,
                                             std::string_view serverFlag) {
  if (serverFlag.empty()) {
    // Active() is returned unchanged, including null when no account is current.
    if (accountFlag.empty()) return cfg.Active();
    TRY(config::Account * found, findAccount(cfg, accountFlag));
    if (found == nullptr) {
      return base::Error("no saved account matches " + base::QuoteInput(accountFlag) +
                         ". See `tallybrook switch`");
    }
    return found;
  }
  // Both sides are normalised and compared case-insensitively, so the flag and saved addresses
  // need not be written alike.
  const std::string server = config::NormalizeServer(serverFlag);
  auto onServer = [&server](const config::Account* a) {
    return base::EqualFold(config::NormalizeServer(a->Server), server);
  };
  if (accountFlag.empty()) {
    // The current account wins when it is on that server; otherwise the first one in saved order
    // does.
    if (config::Account* current = cfg.Active(); current != nullptr && onServer(current)) {
      return current;
    }
    for (auto& a : cfg.Accounts) {
      if (onServer(&a)) return &a;
    }
    return base::Error("no saved account is on " + server + " (--server). Run `tallybrook login " +
                       "--server " + server + "` to sign in there");
  }
  std::vector<config::Account*> found = cfg.Matches(accountFlag);
  // Candidates are narrowed to the server before the ambiguity check, so a name used on two
  // servers resolves once --server is given.
  std::erase_if(found, [&](const config::Account* a) { return !onServer(a); });
  if (found.empty()) {
    return base::Error("no saved account on " + server + " (--server) matches " +
                       base::QuoteInput(accountFlag) + ". See `tallybrook switch`");
  }
  // Several remain on the server, and findAccount then fails. Its message lists every saved
  // account the reference matches, on any server.
  if (found.size() > 1) return findAccount(cfg, accountFlag);
  return found.front();
}

api::Client newClient(const ClientFactory& make, std::string_view server, std::string token,
                      std::string_view version) {
  api::Client c =
      make ? make(server, std::move(token)) : api::Client::New(server, std::move(token));
  // The user agent is set after either path, so factory-made clients identify themselves too.
  c.UserAgent = "tallybrook-cli/" + std::string(version);
  return c;
}

std::string serverFlag(std::string_view flag, const base::Env& env) {
  if (!flag.empty()) return config::NormalizeServer(flag);
  const std::string fromEnv = env.Get("TALLYBROOK_SERVER");
  if (!fromEnv.empty()) return config::NormalizeServer(fromEnv);
  // Empty means neither was given; signedIn substitutes the default server.
  return "";
}

base::Result<Session> signedIn(const SessionInputs& in) {
  Session s;
  const std::string token = in.env.Get("TALLYBROOK_TOKEN");
  // An environment token skips the configuration file entirely. cfg stays empty, so account()
  // returns envAccount.
  if (!token.empty()) {
    if (!UsableToken(token)) {
      return base::Error(
          "TALLYBROOK_TOKEN holds a line break or another control character. Set it to the "
          "token alone");
    }
    if (apiKeyShape(token)) {
      return base::Error(
          "TALLYBROOK_TOKEN holds an API key. API keys are for your applications to validate "
          "licenses; the commands need a session token: run `tallybrook login`, or set "
          "TALLYBROOK_TOKEN to a session token");
    }
    std::string server = serverFlag(in.serverFlag, in.env);
    if (server.empty()) server = config::DefaultServer();
    s.envAccount.Server = server;
    s.envAccount.Token = token;
    // The client comes from the factory in the inputs, so tests can answer its requests
    // in-process.
    s.client = std::make_shared<api::Client>(in.newClient(server, token));
    return s;
  }

  TRY(config::Config cfg, config::Load(in.env));
  TRY(config::Account * account, chooseAccount(cfg, in.accountFlag, in.serverFlag));
  const base::Error notSignedIn(
      "you're not signed in. Run `tallybrook login` (or `tallybrook signup` to create an "
      "organization)");
  // Null from chooseAccount means no flag was given and no account is current.
  if (account == nullptr) return notSignedIn;
  // Expiry is checked before the token is read, so an expired session is never sent to the
  // service.
  if (account->Expired(in.clock())) {
    return base::Error("your session for " + account->Email +
                       " expired. Run `tallybrook login` to sign in again");
  }
  auto saved = cfg.TokenOf(*account);
  if (!saved) {
    // A locked keyring gets its own advice; any other failure to read the token is passed on as it
    // is.
    if (base::Is(saved.error(), config::kStoreLocked)) {
      return base::Error("your system keyring is locked, so the session token for " +
                         account->Email +
                         " cannot be read. Unlock it (your desktop's password manager does) and "
                         "run the command again");
    }
    return saved.error();
  }
  // A file copied from another computer, or an entry removed by another program.
  if (saved->empty()) {
    // An empty token for an account that does not keep it in the store reads as never signed in.
    // One that does keep it there means the store lost the entry.
    if (!account->TokenInStore) return notSignedIn;
    return base::Error("the session token for " + account->Email + " is not in this computer's " +
                       std::string(cfg.TokenPlace(*account)) +
                       " (the config file may come from another computer). Run `tallybrook "
                       "login` to sign in again");
  }
  if (!UsableToken(*saved)) {
    return base::Error("the saved session token for " + account->Email +
                       " is damaged: it holds a line break or another control character. Run "
                       "`tallybrook login` to sign in again");
  }
  // The position is taken while account still points into cfg.Accounts, before cfg is moved into
  // the Session. account() finds the entry again through this index.
  s.index = static_cast<size_t>(account - cfg.Accounts.data());
  // The client uses the account's own server; the server flag only helped choose the account.
  s.client = std::make_shared<api::Client>(in.newClient(account->Server, *saved));
  s.cfg = std::move(cfg);
  return s;
}

}  // namespace tallybrook::core
