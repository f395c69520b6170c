#include "config/secret_service.h"

#if defined(__linux__)

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <string>

namespace tallybrook::config {
namespace {

// The entry points of libsecret (and GLib under it) this store calls; only the header's types
// are used at build time.
struct Secret {
  gboolean (*store)(const SecretSchema*, const gchar* collection, const gchar* label,
                    const gchar* password, GCancellable*, GError**, ...) = nullptr;
  gchar* (*lookup)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  gboolean (*clear)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  void (*free)(gchar*) = nullptr;
  void (*errorFree)(GError*) = nullptr;
};

template <class F>
bool resolve(void* lib, const char* name, F& fn) {
  void* sym = dlsym(lib, name);
  fn = reinterpret_cast<F>(sym);
  return sym != nullptr;
}

// Opened once per process, on first use; a failure is remembered so later calls fail alike.
base::Result<const Secret*> loadSecret() {
  static const base::Result<Secret> loaded = []() -> base::Result<Secret> {
    void* lib = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* err = dlerror();
      return base::Error(err != nullptr ? err : "libsecret-1.so.0 cannot be loaded");
    }
    Secret s;
    // GLib's own symbols are reached through libsecret, which depends on it.
    if (!resolve(lib, "secret_password_store_sync", s.store) ||
        !resolve(lib, "secret_password_lookup_sync", s.lookup) ||
        !resolve(lib, "secret_password_clear_sync", s.clear) ||
        !resolve(lib, "secret_password_free", s.free) ||
        !resolve(lib, "g_error_free", s.errorFree)) {
      dlclose(lib);
      return base::Error("libsecret-1.so.0 lacks the password functions");
    }
    return s;
  }();
  if (!loaded) return loaded.error();
  return &*loaded;
}

// Items carry the schema name, so lookups never match another program's entries.
const SecretSchema kSchema = {"io.tallybrook.Session",
                              SECRET_SCHEMA_NONE,
                              {{"config", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

// The service's message; it never holds the secret.
base::Error takeError(const Secret& s, GError* err, const char* fallback) {
  std::string text = err != nullptr && err->message != nullptr ? err->message : fallback;
  if (err != nullptr) s.errorFree(err);
  return base::Error(text);
}

class SecretServiceStore final : public TokenStore {
 public:
  std::string_view Name() const override { return "keyring"; }
  bool InFile() const override { return false; }

  base::Result<std::optional<std::string>> Get(const TokenKey& key) override {
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    gchar* found = s->lookup(&kSchema, nullptr, &err, "config", key.config.c_str(), "account",
                             key.account.c_str(), nullptr);
    if (err != nullptr) return takeError(*s, err, "the keyring could not be read");
    if (found == nullptr) return std::optional<std::string>();
    std::string token(found);
    s->free(found);  // wipes the library's copy
    return std::optional<std::string>(std::move(token));
  }

  base::Result<void> Put(const TokenKey& key, const std::string& token) override {
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    const std::string label = "Tallybrook session for " + key.account;
    const gboolean ok =
        s->store(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), nullptr, &err,
                 "config", key.config.c_str(), "account", key.account.c_str(), nullptr);
    if (!ok || err != nullptr) return takeError(*s, err, "the keyring refused the token");
    return {};
  }

  base::Result<void> Delete(const TokenKey& key) override {
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    // False without an error means there was nothing to remove.
    s->clear(&kSchema, nullptr, &err, "config", key.config.c_str(), "account", key.account.c_str(),
             nullptr);
    if (err != nullptr) return takeError(*s, err, "the keyring entry could not be removed");
    return {};
  }

  base::Result<void> DeleteAll(const std::string& config) override {
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    s->clear(&kSchema, nullptr, &err, "config", config.c_str(), nullptr);
    if (err != nullptr) return takeError(*s, err, "the keyring entries could not be removed");
    return {};
  }
};

}  // namespace

std::shared_ptr<TokenStore> NewSecretServiceStore() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace tallybrook::config

#endif
