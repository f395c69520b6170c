/*
 * Loads libcurl at run time with dlopen instead of linking against it, and resolves each entry
 * point the client uses into a Curl table. OpenCurl tries the names in order and returns the first
 * library that has every symbol; a library missing any symbol is closed. LoadCurl does this once
 * per process with the default names, starts libcurl's global state, and keeps either the table or
 * the error for every later call.
 */
#include "api/curl_loader.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <string>

namespace tallybrook::api::detail {
namespace {

template <class F>
bool resolve(void* lib, const char* name, F& fn) {
  void* sym = dlsym(lib, name);
  // The pointer is stored even when the lookup fails, and the return value says whether it was
  // found.
  fn = reinterpret_cast<F>(sym);
  return sym != nullptr;
}

// The Debian/Ubuntu OpenSSL build first; the GnuTLS build has the same interface and is often the
// only one installed (git depends on it).
constexpr std::initializer_list<const char*> kLibraries = {"libcurl.so.4", "libcurl-gnutls.so.4"};

}  // namespace

base::Result<Curl> OpenCurl(std::initializer_list<const char*> names) {
  std::string why;
  for (const char* name : names) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* err = dlerror();
      // Only the first failure's reason is kept, so the error names the earliest library that was
      // tried.
      if (why.empty()) why = err != nullptr ? err : name;
      continue;
    }
    Curl c;
    const char* missing = nullptr;
    auto need = [&](const char* sym, auto& fn) {
      // After the first missing symbol the remaining lookups are skipped, so missing names that
      // first absent one.
      if (missing == nullptr && !resolve(lib, sym, fn)) missing = sym;
    };
    need("curl_global_init", c.global_init);
    need("curl_easy_init", c.easy_init);
    need("curl_easy_setopt", c.easy_setopt);
    need("curl_easy_perform", c.easy_perform);
    need("curl_easy_getinfo", c.easy_getinfo);
    need("curl_easy_cleanup", c.easy_cleanup);
    need("curl_easy_strerror", c.easy_strerror);
    need("curl_slist_append", c.slist_append);
    need("curl_slist_free_all", c.slist_free_all);
    need("curl_url", c.url);
    need("curl_url_set", c.url_set);
    need("curl_url_cleanup", c.url_cleanup);
    if (missing == nullptr) return c;
    if (why.empty())
      why = fmt::format("{} has no {} (libcurl 7.62 or newer is needed)", name, missing);
    dlclose(lib);
  }
  // Reached only when names is empty, since each failed attempt fills why.
  if (why.empty()) why = "no library to load";
  return base::Error(why);
}

base::Result<const Curl*> LoadCurl() {
  // A function-local static is initialised exactly once even when several threads race here.
  static const base::Result<Curl> loaded = []() -> base::Result<Curl> {
    auto c = OpenCurl(kLibraries);
    if (!c) return c;
    CURLcode rc = c->global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      return base::Error(fmt::format("libcurl could not start: {}", c->easy_strerror(rc)));
    }
    return c;
  }();
  // A failure is cached too: later calls repeat the same error without trying again, and a success
  // returns a pointer into the static that stays valid for the rest of the program.
  if (!loaded) return loaded.error();
  return &*loaded;
}

}  // namespace tallybrook::api::detail
