#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Where session tokens are kept. The file store keeps them inside the configuration file, as
// plain text protected by the file's mode; a system store (the Secret Service on Linux) keeps
// them apart, so backups and synced copies of the file carry no usable session. A store for
// another platform is one more implementation of TokenStore, picked by SystemTokenStore.
namespace tallybrook::config {

// The store holds entries but is locked: nothing can be read, written or removed until the
// user unlocks it.
inline constexpr base::ErrorKind kStoreLocked{"keyring locked"};

// One entry: the account's ID within one configuration file, so two files never share it.
struct TokenKey {
  std::string config;  // absolute path of the configuration file
  std::string account;
};

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // What users are told holds the token: "keyring" or "file".
  virtual std::string_view Name() const = 0;
  // True when tokens are written into the configuration file itself.
  virtual bool InFile() const = 0;
  // The token of an entry; none when the store has no such entry.
  virtual base::Result<std::optional<std::string>> Get(const TokenKey& key) = 0;
  // Adds or replaces an entry.
  virtual base::Result<void> Put(const TokenKey& key, const std::string& token) = 0;
  // Removes an entry; a missing one is no failure.
  virtual base::Result<void> Delete(const TokenKey& key) = 0;
  // Removes every entry of one configuration file.
  virtual base::Result<void> DeleteAll(const std::string& config) = 0;
};

// Tokens inside the configuration file: nothing is kept apart, so there is nothing to read,
// write or delete here.
class FileTokenStore final : public TokenStore {
 public:
  std::string_view Name() const override { return "file"; }
  bool InFile() const override { return true; }
  base::Result<std::optional<std::string>> Get(const TokenKey&) override {
    return std::optional<std::string>();
  }
  base::Result<void> Put(const TokenKey&, const std::string&) override { return {}; }
  base::Result<void> Delete(const TokenKey&) override { return {}; }
  base::Result<void> DeleteAll(const std::string&) override { return {}; }
};

// The platform's credential store, shared by the whole process: the Secret Service on Linux
// (libsecret, loaded on first use), the file store where the platform has none yet.
std::shared_ptr<TokenStore> SystemTokenStore();

}  // namespace tallybrook::config
