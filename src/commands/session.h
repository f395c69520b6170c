#pragma once

#include <string>
#include <string_view>

#include "api/client.h"
#include "base/error.h"
#include "commands/context.h"
#include "core/session.h"

// The session of a command: core's choice, read from the command's context.
namespace tallybrook::commands {

// The session to act as: the environment token, else --account, else the current account.
base::Result<core::Session> signedIn(Context& ctx);

// A client for the server and token that identifies itself with the program's version.
api::Client newClient(const Context& ctx, std::string_view server, std::string token);

// A session refused by the server, when it came from TALLYBROOK_TOKEN, is that variable's
// fault: the failure then says so instead of sending the user to sign in again.
base::Result<void> explainRefusedEnvToken(const Context& ctx, base::Result<void> result);

// --server, else TALLYBROOK_SERVER, normalised; empty when neither is given.
std::string serverFlag(const Context& ctx);

}  // namespace tallybrook::commands
