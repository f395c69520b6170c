/*
 * Keeps session tokens in the Secret Service by opening libsecret at run time and calling it
 * through a table of function pointers. loadSecret fills that table once per process and remembers
 * either the table or the load failure. Each store method first checks the key with checkKey, then
 * calls loadSecret, then calls the library. Entries are matched by the schema's two string
 * attributes, config and account. When a lookup finds nothing, or a removal reports no error,
 * lockedEntry searches again to tell a locked entry from a missing one. takeError turns library
 * errors, the locked case included, into base::Error values.
 */
#include "config/secret_service.h"

#if defined(__linux__)

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstdint>
#include <string>

namespace tallybrook::config {
namespace {

// The entry points of libsecret (and GLib under it) this store calls; only the header's types
// are used at build time.
struct Secret {
  // The password calls take the attribute name and value pairs as variadic arguments, ended by
  // nullptr at every call below.
  gboolean (*store)(const SecretSchema*, const gchar* collection, const gchar* label,
                    const gchar* password, GCancellable*, GError**, ...) = nullptr;
  gchar* (*lookup)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  gboolean (*clear)(const SecretSchema*, GCancellable*, GError**, ...) = nullptr;
  void (*free)(gchar*) = nullptr;
  void (*errorFree)(GError*) = nullptr;
  GQuark (*errorQuark)() = nullptr;
  GHashTable* (*attributes)(const SecretSchema*, ...) = nullptr;
  GList* (*search)(SecretService*, const SecretSchema*, GHashTable*, SecretSearchFlags,
                   GCancellable*, GError**) = nullptr;
  gboolean (*itemLocked)(SecretItem*) = nullptr;
  void (*tableUnref)(GHashTable*) = nullptr;
  void (*listFreeFull)(GList*, GDestroyNotify) = nullptr;
  void (*objectUnref)(gpointer) = nullptr;
};

// The symbol is cast and stored even when dlsym returns null, so the caller only has to check the
// returned bool.
template <class F>
bool resolve(void* lib, const char* name, F& fn) {
  void* sym = dlsym(lib, name);
  fn = reinterpret_cast<F>(sym);
  return sym != nullptr;
}

// Opened once per process, on first use; a failure is remembered so later calls fail alike.
base::Result<const Secret*> loadSecret() {
  // A function-local static: the lambda runs at most once, and its Secret table or its error is
  // kept for every later call.
  static const base::Result<Secret> loaded = []() -> base::Result<Secret> {
    // RTLD_NOW makes unresolved dependencies fail here rather than at the first call; RTLD_LOCAL
    // keeps the library's symbols out of the global scope, so they are reached only through dlsym
    // on this handle.
    void* lib = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      // dlerror can return null, so a fixed message stands in.
      const char* err = dlerror();
      return base::Error(err != nullptr ? err : "libsecret-1.so.0 cannot be loaded");
    }
    Secret s;
    // GLib's own symbols are reached through libsecret, which depends on it.
    if (!resolve(lib, "secret_password_store_sync", s.store) ||
        !resolve(lib, "secret_password_lookup_sync", s.lookup) ||
        !resolve(lib, "secret_password_clear_sync", s.clear) ||
        !resolve(lib, "secret_password_free", s.free) ||
        !resolve(lib, "g_error_free", s.errorFree) ||
        !resolve(lib, "secret_error_get_quark", s.errorQuark) ||
        !resolve(lib, "secret_attributes_build", s.attributes) ||
        !resolve(lib, "secret_service_search_sync", s.search) ||
        !resolve(lib, "secret_item_get_locked", s.itemLocked) ||
        !resolve(lib, "g_hash_table_unref", s.tableUnref) ||
        !resolve(lib, "g_list_free_full", s.listFreeFull) ||
        !resolve(lib, "g_object_unref", s.objectUnref)) {
      // The handle is closed only on this failure path; on success it is never closed, so the
      // resolved pointers stay valid for the rest of the process.
      dlclose(lib);
      return base::Error("libsecret-1.so.0 lacks the password functions");
    }
    return s;
  }();
  if (!loaded) return loaded.error();
  // The pointer is into the static, so it stays valid for the life of the process.
  return &*loaded;
}

// Items carry the schema name, so lookups never match another program's entries.
const SecretSchema kSchema = {"io.tallybrook.Session",
                              SECRET_SCHEMA_NONE,
                              {{"config", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};

// The kStoreLocked kind lets callers tell a locked keyring apart from other failures.
base::Error lockedError() { return base::Error("the system keyring is locked", 0, &kStoreLocked); }

// The service's message; it never holds the secret.
base::Error takeError(const Secret& s, GError* err, const char* fallback) {
  // Every path frees err exactly once. A locked error from libsecret's own error domain becomes
  // lockedError, and the service's text is dropped.
  if (err != nullptr && err->domain == s.errorQuark() && err->code == SECRET_ERROR_IS_LOCKED) {
    s.errorFree(err);
    return lockedError();
  }
  // err can be null, for example when store returns FALSE without setting it; the fallback text is
  // used then.
  std::string text = err != nullptr && err->message != nullptr ? err->message : fallback;
  if (err != nullptr) s.errorFree(err);
  return base::Error(text);
}

// Attribute values travel as C strings and D-Bus text: a NUL would cut the value (two
// accounts would share one entry) and invalid UTF-8 is refused by the bus.
bool storable(std::string_view v) {
  // Hand-written UTF-8 check. Example: "é" is C3 A9; C3 & 0xe0 == 0xc0 gives n=2 and cp=0x03, A9
  // is a continuation byte, cp=(3<<6)|0x29=0xE9, which is at least 0x80, so it is accepted. The
  // empty string passes.
  for (size_t i = 0; i < v.size();) {
    const auto b = static_cast<unsigned char>(v[i]);
    if (b == 0) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0;
    if ((b & 0xe0) == 0xc0) {
      n = 2;
      cp = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
      n = 3;
      cp = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
      n = 4;
      cp = b & 0x07;
    } else {
      // A continuation byte (10xxxxxx) in lead position, or a byte of 0xF8 or above, starts no
      // valid sequence.
      return false;
    }
    // The sequence runs past the end of the text.
    if (i + n > v.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(v[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    // least[n] is the smallest code point that needs n bytes, so overlong forms fail: C0 80
    // decodes to 0, which is below 0x80. Values above U+10FFFF and surrogates are refused as well.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

// An empty account passes, which DeleteAll relies on when it checks only the config path.
base::Result<void> checkKey(const TokenKey& key) {
  if (!storable(key.config) || !storable(key.account)) {
    return base::Error(
        "the account's id holds a NUL character or invalid UTF-8, which the keyring cannot store");
  }
  return {};
}

// Whether an entry matching the attributes is there but locked: lookups and removals skip
// locked entries in silence, as if there were none.
bool lockedEntry(const Secret& s, GHashTable* attributes) {
  GError* err = nullptr;
  // A null service and no cancellable are passed; SECRET_SEARCH_ALL returns every match, locked
  // ones included.
  GList* items = s.search(nullptr, &kSchema, attributes, SECRET_SEARCH_ALL, nullptr, &err);
  // The table is released right after the search, whatever its result, so callers must pass a
  // fresh table from s.attributes each time.
  s.tableUnref(attributes);
  // A failed search counts as not locked, so the caller reports the earlier outcome (missing or
  // removed) rather than a second error.
  if (err != nullptr) {
    s.errorFree(err);
    return false;
  }
  bool locked = false;
  for (GList* i = items; i != nullptr; i = i->next) {
    // One locked item among the matches is enough to make the answer locked.
    if (s.itemLocked(static_cast<SecretItem*>(i->data))) locked = true;
  }
  // Frees the list and unrefs each item in it.
  s.listFreeFull(items, s.objectUnref);
  return locked;
}

// Keeps no state of its own; each call goes through loadSecret, which does the loading work only
// on its first call.
class SecretServiceStore final : public TokenStore {
 public:
  std::string_view Name() const override { return "keyring"; }
  bool InFile() const override { return false; }

  base::Result<std::optional<std::string>> Get(const TokenKey& key) override {
    // The key is checked before the library is loaded, so a bad key fails without loading
    // libsecret.
    TRYV(checkKey(key));
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    gchar* found = s->lookup(&kSchema, nullptr, &err, "config", key.config.c_str(), "account",
                             key.account.c_str(), nullptr);
    if (err != nullptr) return takeError(*s, err, "the keyring could not be read");
    if (found == nullptr) {
      // No error and no password: the entry is either absent or locked, and the second search
      // tells the two apart.
      if (lockedEntry(*s, s->attributes(&kSchema, "config", key.config.c_str(), "account",
                                        key.account.c_str(), nullptr))) {
        return lockedError();
      }
      return std::optional<std::string>();
    }
    // The token is copied before the library's string is freed.
    std::string token(found);
    s->free(found);  // wipes the library's copy
    return std::optional<std::string>(std::move(token));
  }

  base::Result<void> Put(const TokenKey& key, const std::string& token) override {
    TRYV(checkKey(key));
    // The token travels as a C string too, so a NUL would cut it short.
    if (!storable(token)) return base::Error("the token holds a NUL character or invalid UTF-8");
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    // The label is the text that keyring managers show for the item.
    const std::string label = "Tallybrook session for " + key.account;
    // Storing again with the same config and account attributes updates the existing item in the
    // default collection, which is how Put replaces an entry.
    const gboolean ok =
        s->store(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), nullptr, &err,
                 "config", key.config.c_str(), "account", key.account.c_str(), nullptr);
    // A FALSE result or an error set counts as failure; when err is null, takeError uses the
    // fallback text.
    if (!ok || err != nullptr) return takeError(*s, err, "the keyring refused the token");
    return {};
  }

  base::Result<void> Delete(const TokenKey& key) override {
    TRYV(checkKey(key));
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    // No error also when a locked entry was skipped.
    s->clear(&kSchema, nullptr, &err, "config", key.config.c_str(), "account", key.account.c_str(),
             nullptr);
    if (err != nullptr) return takeError(*s, err, "the keyring entry could not be removed");
    // A matching entry that is still there and locked was skipped by clear, so it is reported
    // rather than taken as removed.
    if (lockedEntry(*s, s->attributes(&kSchema, "config", key.config.c_str(), "account",
                                      key.account.c_str(), nullptr))) {
      return lockedError();
    }
    return {};
  }

  base::Result<void> DeleteAll(const std::string& config) override {
    TRYV(checkKey({config, ""}));
    TRY(const Secret* s, loadSecret());
    GError* err = nullptr;
    // Only the config attribute is given, so the entries of every account of that configuration
    // file match.
    s->clear(&kSchema, nullptr, &err, "config", config.c_str(), nullptr);
    if (err != nullptr) return takeError(*s, err, "the keyring entries could not be removed");
    if (lockedEntry(*s, s->attributes(&kSchema, "config", config.c_str(), nullptr))) {
      return lockedError();
    }
    return {};
  }
};

}  // namespace

// Each call makes a new store; SystemTokenStore keeps a single one for the whole process.
std::shared_ptr<TokenStore> NewSecretServiceStore() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace tallybrook::config

#endif
