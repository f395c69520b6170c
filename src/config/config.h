#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/time.h"
#include "config/token_store.h"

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
  // The file holds no token for this account: it is kept in the token store, and Token stays
  // empty until Config::TokenOf reads it.
  bool TokenInStore = false;
  // The ID its store entry is kept under; when the e-mail changed since (a profile refresh)
  // the next save moves the entry to ID(). Not written to the file.
  std::string StoredAs;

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

  // How long Update and Save wait for another process's change to the same file.
  static constexpr std::chrono::milliseconds kLockWait{10000};

  // Applies change to the file as it is now and saves it, holding the file's lock from the
  // read to the rename, so a change made by another process meanwhile is kept rather than
  // overwritten; a file the change leaves as it was is not written again. On success this
  // Config becomes what was saved; on failure it is unchanged.
  base::Result<void> Update(const std::function<void(Config&)>& change,
                            std::chrono::milliseconds lockWait = kLockWait);

  // Writes this Config whole, under the file's lock: a private temporary file beside the file
  // (beside the file a symbolic link points to), flushed to disk, then renamed over it. The
  // directory is created (mode 0700) when missing. Changes to accounts go through Update.
  base::Result<void> Save(std::chrono::milliseconds lockWait = kLockWait);

  // Saving puts each new token into the token store (the system keyring where there is one)
  // and writes its account with an empty token; tokens that an older file holds move there on
  // the next save. When the store cannot take a token, the token stays in the file.

  // The token of one of this Config's accounts: Token when known, else read from the store
  // (and kept in Token). Empty when the store has no entry: it was removed elsewhere, so the
  // account is signed out.
  base::Result<std::string> TokenOf(Account& account) const;
  // From now on new tokens stay in the file, whatever store the system has.
  void KeepTokensInFile();
  // Where new tokens go ("keyring" or "file"), and where an account's token is kept now.
  std::string_view TokenPlace() const;
  std::string_view TokenPlace(const Account& account) const;
  // Why the last save left tokens in the file although they were to go to the store; empty
  // when it did not. The store's own message, never a token. A locked store is no reason to
  // leave a new sign-in's token in the file: that save fails instead (kStoreLocked).
  const std::string& TokenStoreProblem() const { return storeProblem_; }
  // Why the last save could not remove the store entries of accounts it dropped, and their ids;
  // empty when it could (or had none to remove).
  const std::string& TokenRemovalProblem() const { return removalProblem_; }
  const std::vector<std::string>& TokensLeftInStore() const { return leftInStore_; }
  // Why the last save went without the file's lock (the file system has no locks); empty when
  // it held the lock.
  const std::string& LockProblem() const { return lockProblem_; }

  // The first account whose ID equals Current, or null. Points into Accounts.
  Account* Active();
  // By ID, then e-mail, then organization name (trimmed, case-insensitive); null when none.
  Account* Find(std::string_view query);
  // Every account of the first of those three passes that matches anything, in list order.
  std::vector<Account*> Matches(std::string_view query);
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
  static base::Result<Config> read(const std::string& path, std::string* text = nullptr);
  // onDisk: the file's text as read under the lock; the file is not written again when the
  // new text is the same.
  base::Result<void> write(const std::string& target, bool locked,
                           const std::string* onDisk = nullptr);
  TokenStore& store() const;
  TokenStore& system() const;
  std::string path_;
  bool accountsNull_ = true;
  std::shared_ptr<TokenStore> store_;   // where new tokens go; none: the file
  std::shared_ptr<TokenStore> system_;  // where tokens kept apart are read and removed
  std::vector<std::string> dropped_;    // ids whose entries go once the file has been written
  std::vector<std::string> upserted_;   // ids of accounts this Config added or replaced
  bool droppedAll_ = false;
  std::string storeProblem_;
  std::string removalProblem_;
  std::vector<std::string> leftInStore_;
  std::string lockProblem_;
};

// TALLYBROOK_CONFIG when set, else <per-user config dir>/tallybrook/config.json.
base::Result<std::string> Path(const base::Env& env);
// The file at Path; a missing or empty (0 bytes) file is an empty Config that remembers the path.
// New tokens go to the system's token store unless TALLYBROOK_INSECURE_STORAGE is set (to
// anything but "0" or "false"). Tokens are read from the store only through TokenOf.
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
