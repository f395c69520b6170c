#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/records.h"
#include "base/error.h"
#include "config/config.h"

// Signing in and up, and keeping the session that results.
namespace tallybrook::core {

// The saved session a sign-in answer becomes for the server address: the one place where an
// answer turns into an Account.
config::Account AccountOf(const api::AuthResponse& answer, const std::string& server);

// What signing in saved, and who signed in.
struct SignedIn {
  config::Account account;
  api::Me user;
  std::string tokenPlace;    // where the token was saved: "keyring" or "file"
  std::string storeProblem;  // why the keyring did not take it; empty when it did or was not asked
  std::optional<base::Error> unsaved;  // why the file was not written; none when it was
};

// Makes the answer the current account of cfg and saves the file. When the file cannot be
// written the account is current in memory all the same, and unsaved says why.
SignedIn KeepSession(config::Config& cfg, const std::string& server,
                     const api::AuthResponse& answer);

// KeepSession, failing when the file was not written; the failure says the sign-in itself
// worked.
base::Result<SignedIn> SaveSession(config::Config& cfg, const std::string& server,
                                   const api::AuthResponse& answer);

// Login (the e-mail trimmed) or Signup (company and e-mail trimmed) with the client of the
// server, then SaveSession. Nothing is saved when the service refuses.
base::Result<SignedIn> SignIn(const api::Client& client, config::Config& cfg,
                              const std::string& server, std::string_view email,
                              std::string_view password);
base::Result<SignedIn> SignUp(const api::Client& client, config::Config& cfg,
                              const std::string& server, std::string_view company,
                              std::string_view email, std::string_view password);

}  // namespace tallybrook::core
