#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "commands/context.h"
#include "commands/tree.h"

// Raw access to the service: any endpoint, with the session of an account.
namespace tallybrook::commands {

// The api command.
void apiCmd(Command& parent, Context& ctx);

// The path a user gave, as sent under the API root ("licenses" becomes "/licenses"); refused
// when it is a full URL, leaves the root ("..", also escaped) or holds blanks or control bytes.
base::Result<std::string> ApiPath(std::string_view path);

}  // namespace tallybrook::commands
