#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/env.h"
#include "base/error.h"
#include "base/time.h"
#include "config/config.h"

// Which account a face acts as, and the client it talks to the service with.
namespace tallybrook::core {

// Makes the client for a server address and token: real ones in the program, clients whose
// requests are answered in-process in tests.
using ClientFactory = std::function<api::Client(std::string_view server, std::string token)>;

// A client from make (api::Client::New when empty) for the server and token that identifies
// itself as "tallybrook-cli/" + version.
api::Client newClient(const ClientFactory& make, std::string_view server, std::string token,
                      std::string_view version);

// The server flag, else TALLYBROOK_SERVER, normalised; empty when neither is given.
std::string serverFlag(std::string_view flag, const base::Env& env);

// What a signed-in command works with.
struct Session {
  // The loaded configuration; none when the token came from TALLYBROOK_TOKEN.
  std::optional<config::Config> cfg;
  std::shared_ptr<api::Client> client;

  // The account acted as: the entry inside cfg's list (so a change plus cfg->Save() updates
  // the file), or the bare environment account.
  config::Account& account() { return cfg ? cfg->Accounts[index] : envAccount; }
  const config::Account& account() const { return cfg ? cfg->Accounts[index] : envAccount; }

  size_t index = 0;
  config::Account envAccount;
};

// What choosing the session reads from outside.
struct SessionInputs {
  const base::Env& env;
  base::Clock clock;
  std::string accountFlag;  // --account
  std::string serverFlag;   // --server
  ClientFactory newClient;
};

// The session to act as: the environment token, else the account flag, else the current
// account of the configuration file, refused when its session has expired.
base::Result<Session> signedIn(const SessionInputs& in);

// The saved account a command acts as: the one accountFlag names, else the current one. An
// explicit server flag narrows both to the accounts saved for that server: the current one
// when it is there, else the first; none there is a failure naming the flag. Null when no
// flag was given and nobody is current.
base::Result<config::Account*> chooseAccount(config::Config& cfg, std::string_view accountFlag,
                                             std::string_view serverFlag);

// Whether a token can travel in a request's header: no line break, NUL or other control
// character that would end the header line or cut the token.
bool UsableToken(std::string_view token);

// The saved account a reference (id, e-mail or organization name) names: null when none does,
// a failure naming the candidates when it fits several.
base::Result<config::Account*> findAccount(config::Config& cfg, std::string_view reference);

}  // namespace tallybrook::core
