#pragma once

#include <string>

#include "base/error.h"
#include "commands/context.h"
#include "commands/tree.h"

// The API keys the vendor's own applications and build pipelines use.
namespace tallybrook::commands {

struct KeysCreateOptions {
  std::string name;
};

struct KeysRevokeOptions {
  bool yes = false;
};

// The keys command group: list, create and revoke.
void keysCmd(Command& parent, Context& ctx);

base::Result<void> listKeys(Context& ctx);
base::Result<void> runKeysCreate(const KeysCreateOptions& opts, const Args& args, Context& ctx);
base::Result<void> runKeysRevoke(const KeysRevokeOptions& opts, const Args& args, Context& ctx);

}  // namespace tallybrook::commands
