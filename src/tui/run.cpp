#include "tui/run.h"

#include <utility>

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
  term::Program program(*app, term::ProgramOptions{.altScreen = true});
  return program.Run();
}

}  // namespace tallybrook::tui
