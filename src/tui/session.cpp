#include "tui/session.h"

#include <sstream>

#include "ui/system.h"

namespace tallybrook::tui {

bool Session::can(std::string_view permission) const {
  return me == nullptr || me->Can(permission);
}

std::shared_ptr<const World> SystemWorld(std::shared_ptr<const base::Env> env, base::Clock clock) {
  auto w = std::make_shared<World>();
  if (!env) env = std::make_shared<base::ProcessEnv>();
  w->env = env;
  w->clock = std::move(clock);
  w->newClient = [](std::string_view server, std::string token) {
    return api::Client::New(server, std::move(token));
  };
  w->copy = [env](std::string_view text) {
    std::ostringstream sequence;
    // The app owns the terminal; the program writes the sequence out in order with frames.
    ui::Copy(text, sequence, true, *env);
    return sequence.str();
  };
  w->openURL = [env](std::string_view url) { return ui::OpenURL(url, *env); };
  return w;
}

}  // namespace tallybrook::tui
