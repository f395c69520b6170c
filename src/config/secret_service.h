#pragma once

#include <memory>

#include "config/token_store.h"

namespace tallybrook::config {

// The freedesktop Secret Service (GNOME Keyring, KWallet, KeePassXC) through libsecret. The
// library, and GLib with it, is opened on the first read or write, so commands that never touch
// a token do not load it. Every failure (no library, no session bus, no service, a locked
// collection) is returned as an error for the caller to fall back on the file.
std::shared_ptr<TokenStore> NewSecretServiceStore();

}  // namespace tallybrook::config
