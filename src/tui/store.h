#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "term/program.h"

// The account store read and written in commands, never on the loop: writing waits for the
// file's lock (up to 10 s when another program holds it) and may talk to the keyring.
namespace tallybrook::tui {

// Counts the store's writes in the order they took the file's lock, so the loop keeps the
// newest file it was told of whatever order the answers come in.
using StoreOrder = std::shared_ptr<std::atomic<uint64_t>>;

// The file as a write left it; saved is null when the write failed (the app then goes on with
// what it holds in memory, as before).
struct StoreSavedMsg {
  uint64_t seq = 0;
  std::shared_ptr<const config::Config> saved;
};

// A switch checked against the file as it is now. account is the saved account with its
// token; none when another program signed it out meanwhile (gone from the file, or its token
// gone from the keyring: then tokenGone).
struct SwitchCheckedMsg {
  std::string id;
  StoreSavedMsg store;
  std::optional<config::Account> account;
  bool tokenGone = false;
};

// A sign-out saved: the file after it, and the account it leaves current, with its token
// (none when nothing usable is left; tokenGone when its token is gone from the keyring).
struct SignedOutMsg {
  std::string id;
  std::string org;  // of the account signed out, as shown
  bool wasInUse = false;
  StoreSavedMsg store;
  std::optional<config::Account> next;
  bool tokenGone = false;
  std::vector<config::Account>
      before;  // the accounts as they were, so names that repeat stay apart
};

// Applies change to the file as it is now and saves it.
term::Cmd saveStore(const config::Config& now, std::function<void(config::Config&)> change,
                    StoreOrder order);
// Makes the account current in the file if it is still there, and reads its token.
term::Cmd checkSwitch(const config::Config& now, std::string id, StoreOrder order);
// Removes the account from the file and reads the token of the account current afterwards.
term::Cmd saveSignOut(const config::Config& now, std::string id, std::string org, bool wasInUse,
                      StoreOrder order);

}  // namespace tallybrook::tui
