#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "api/records.h"
#include "base/env.h"
#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "tui/held_licenses.h"
#include "tui/world.h"

namespace tallybrook::tui {

// What the command line hands to the app.
struct Options {
  std::string Server;   // normalised server choice; empty when none was given
  std::string Version;  // the program's version text, for the user agent
  // The saved account to start as instead of the current one (--account: id, e-mail or
  // organization), and the server given on the command line (--server, not the environment),
  // which picks the saved account on it. Both empty when not given.
  std::string Account;
  std::string ServerFlag;
};

// One signed-in account in use. A new one is made for each account, never changed into
// another account.
struct Session {
  std::shared_ptr<config::Config> cfg;  // the account store, the same one the App holds
  config::Account account;              // a copy of the saved account in use
  std::shared_ptr<const api::Client> client;
  std::shared_ptr<const api::Me> me;  // absent until the user fetch answers
  std::string version;
  std::shared_ptr<const World> world;
  // The licences tab's full list, for the other tabs to count from while it is fresh.
  std::shared_ptr<HeldLicenses> held = std::make_shared<HeldLicenses>();

  // True while the user is unknown; otherwise whether the user's role grants the permission.
  bool can(std::string_view permission) const;
};

}  // namespace tallybrook::tui
