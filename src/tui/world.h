#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/client.h"
#include "base/env.h"
#include "base/error.h"
#include "base/time.h"

namespace tallybrook::tui {

// Everything the app reaches outside itself, so model tests build an App in-process with fakes
// and no terminal. Run fills it with the real system; every member is set there.
struct World {
  base::Clock clock = base::SystemClock();
  // The environment: the account store's path (TALLYBROOK_CONFIG) and the tools' PATH.
  std::shared_ptr<const base::Env> env;
  // A client for a server address and a token (empty for sign-in); the user agent is set by
  // the caller. Tests point it at a fake transport or a local server.
  std::function<api::Client(std::string_view server, std::string token)> newClient;
  // Puts text on the system clipboard; blocks while a clipboard tool runs, so call it in a
  // command. When no clipboard tool took it, returns the terminal's own clipboard sequence for
  // the caller to write to the terminal (copyThen does); empty otherwise.
  std::function<std::string(std::string_view text)> copy;
  // Starts the browser on an address without waiting for it.
  std::function<base::Result<void>(std::string_view url)> openURL;
};

// The real outside world: the system clock, the process environment, the system clipboard
// (with the terminal's own clipboard sequence as fallback) and the system's URL handler.
// env and clock default to the process environment and the system clock.
std::shared_ptr<const World> SystemWorld(std::shared_ptr<const base::Env> env = nullptr,
                                         base::Clock clock = base::SystemClock());

}  // namespace tallybrook::tui
