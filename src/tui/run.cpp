#include "tui/run.h"

#include <utility>

#include "base/quote.h"
#include "config/config.h"
#include "term/program.h"
#include "tui/app.h"

namespace tallybrook::tui {

base::Result<void> Run(Options opts) { return Run(std::move(opts), SystemWorld()); }

base::Result<void> Run(Options opts, std::shared_ptr<const World> world) {
  TRY(config::Config loaded, config::Load(*world->env));
  auto store = std::make_shared<config::Config>(std::move(loaded));
  // A token in the environment is used instead of any saved account, as by the commands.
  if (environmentToken(*world).empty()) TRYV(startAccount(*store, opts));
  auto app = newApp(std::move(store), std::move(opts), world);
  // TALLYBROOK_MOUSE=0 leaves the mouse to the terminal (its own text selection).
  const std::string mouse = base::ToLower(world->env->Get("TALLYBROOK_MOUSE"));
  const bool wantMouse = mouse != "0" && mouse != "off" && mouse != "no" && mouse != "false";
  term::Program program(*app, term::ProgramOptions{.altScreen = true, .mouse = wantMouse});
  return program.Run();
}

}  // namespace tallybrook::tui
