/*
 * Picks the process's token store once, on the first call: the Secret Service store on Linux, the
 * file store elsewhere.
 */
#include "config/token_store.h"

#include "config/secret_service.h"

namespace tallybrook::config {

std::shared_ptr<TokenStore> SystemTokenStore() {
#if defined(__linux__)
  static const std::shared_ptr<TokenStore> store = NewSecretServiceStore();
#else
  static const std::shared_ptr<TokenStore> store = std::make_shared<FileTokenStore>();
#endif
  return store;
}

}  // namespace tallybrook::config
