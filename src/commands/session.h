#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/client.h"
#include "base/error.h"
#include "commands/context.h"
#include "config/config.h"

namespace tallybrook::commands {

// What a signed-in command works with.
struct session {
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

// The session to act as: the environment token, else --account, else the current account.
base::Result<session> signedIn(Context& ctx);

// A client for the server and token that identifies itself with the program's version.
api::Client newClient(const Context& ctx, std::string_view server, std::string token);

// --server, else TALLYBROOK_SERVER, normalised; empty when neither is given.
std::string serverFlag(const Context& ctx);

}  // namespace tallybrook::commands
