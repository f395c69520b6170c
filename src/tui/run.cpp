#include "tui/run.h"

#include "config/config.h"
#include "term/program.h"
#include "tui/app.h"

namespace tallybrook::tui {

base::Result<void> Run(const std::string& server, const std::string& version) {
  return Run(server, version, SystemWorld());
}

base::Result<void> Run(const std::string& server, const std::string& version,
                       std::shared_ptr<const World> world) {
  TRY(config::Config loaded, config::Load(*world->env));
  auto app = newApp(std::make_shared<config::Config>(std::move(loaded)),
                    Options{.Server = server, .Version = version}, world);
  term::Program program(*app, term::ProgramOptions{.altScreen = true});
  return program.Run();
}

}  // namespace tallybrook::tui
