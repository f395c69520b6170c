#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/time.h"

// The account store: the saved sessions, the current account, and the rules that turn what a
// user typed into a server address, a server address into a dashboard address, and a token
// into its expiry.
namespace tallybrook::config {

// One saved session.
struct Account {
  std::string Server;  // normalised API server address
  std::string Email;
  std::string Token;
  std::string OrgID;
  std::string OrgName;
  std::string Role;
  std::string Plan;
  base::Time ExpiresAt;  // zero: the token carries no usable expiry

  // Lower-cased e-mail, " @ ", and the host (with port) of the server.
  std::string ID() const;
  // True only when ExpiresAt is set and now is strictly later.
  bool Expired(base::Time now) const;
  bool Expired() const;  // now from the system clock
};

// The whole configuration file in memory.
class Config {
 public:
  Config() = default;
  explicit Config(std::string path) : path_(std::move(path)) {}

  std::string Current;            // ID of the current account; empty when nobody is current
  std::vector<Account> Accounts;  // in the order first added

  // Writes the file whole: a private temporary file in the same directory, flushed to disk,
  // then renamed over the path. The directory is created (mode 0700) when missing.
  base::Result<void> Save() const;

  // The first account whose ID equals Current, or null. Points into Accounts.
  Account* Active();
  // By ID, then e-mail, then organization name (trimmed, case-insensitive); null when none.
  Account* Find(std::string_view query);
  // Adds or replaces (by ID, in place) and makes it current.
  void Upsert(const Account& account);
  // Drops every account with this ID; a removed current account passes to the first left.
  void Remove(std::string_view id);
  // Forgets every account; the list is written as null again (signing out of everything).
  void Clear();

  const std::string& path() const { return path_; }
  // Whether the list is written as JSON null: it never held an account (or was cleared).
  bool AccountsNull() const { return accountsNull_ && Accounts.empty(); }

 private:
  friend base::Result<Config> Load(const base::Env& env);
  std::string path_;
  bool accountsNull_ = true;
};

// TALLYBROOK_CONFIG when set, else <per-user config dir>/tallybrook/config.json.
base::Result<std::string> Path(const base::Env& env);
// The file at Path; a missing file is an empty Config that remembers the path.
base::Result<Config> Load(const base::Env& env);

// The host (with port) of a server address, or the input unchanged when it has none.
std::string Host(std::string_view server);
// What a user typed as a server turned into an address with a scheme.
std::string NormalizeServer(std::string_view typed);
// The web dashboard that belongs to an API server address.
std::string DashboardURL(std::string_view server);
// The exp claim of a three-part token, in the local zone; the zero time when unusable.
base::Time TokenExpiry(std::string_view token);

const std::string& DefaultServer();
const std::string& DefaultDashboard();

}  // namespace tallybrook::config
