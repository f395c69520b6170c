/*
 * Builds the TUI App in-process for tests. The Harness constructor fills a config store in a
 * temporary directory and a World whose clock, environment, client factory, clipboard and browser
 * are fixed or recording versions. Start saves that store and creates the App with a window size.
 * Key, Send, Deliver and Settle then feed it messages and run the commands it answers with. The
 * store and world must be arranged before Start, and every driving method needs Start first
 * because it uses app.
 */
#include "support/app_harness.h"

#include <gtest/gtest.h>

#include <stop_token>

#include "base/env.h"
#include "base/stop.h"
#include "base/version.h"
#include "term/text.h"

namespace tallybrook::tui::testing {

config::Account MakeAccount(const std::string& email, const std::string& org,
                            const std::string& server, bool expired) {
  config::Account a;
  a.Server = server;
  a.Email = email;
  a.Token = "token-of-" + email;
  a.OrgID = "org-" + org;
  a.OrgName = org;
  a.Role = "admin";
  a.Plan = "Free";
  // The expiry is measured from the fixed clock, so an expired account is always one hour past and
  // a live one has a day left.
  a.ExpiresAt = kNow.Add(expired ? -std::chrono::hours(1) : std::chrono::hours(24));
  return a;
}

Harness::Harness(std::vector<config::Account> accounts, std::string current)
    : cfg(std::make_shared<config::Config>(dir.File("config.json"))) {
  cfg->Accounts = std::move(accounts);
  // "*" picks the first account's ID, or no current account when the list is empty.
  if (current == "*") current = cfg->Accounts.empty() ? "" : cfg->Accounts[0].ID();
  cfg->Current = current;
  world->clock = [] { return kNow; };
  world->env = std::make_shared<base::MapEnv>();
  world->newClient = [](std::string_view server, std::string token) {
    return api::Client::New(server, std::move(token));
  };
  // Records every copy and answers with whatever the test put in clipboardSequence.
  world->copy = [this](std::string_view text) {
    copied.emplace_back(text);
    return clipboardSequence;
  };
  // The URL is recorded even when the browser is set to fail.
  world->openURL = [this](std::string_view url) -> base::Result<void> {
    opened.emplace_back(url);
    if (!browserWorks) return base::Error("no browser");
    return {};
  };
}

App& Harness::Start(int width, int height, std::string server) {
  // The app changes the file as it is on disk, as it does after Run loaded it.
  if (auto saved = cfg->Save(); !saved) ADD_FAILURE() << saved.error().Text();
  Options opts = options;
  opts.Server = std::move(server);
  opts.Version = base::kVersion;
  app = newApp(cfg, std::move(opts), world);
  app->Update(term::WindowSizeMsg{width, height});
  return *app;
}

term::Cmd Harness::Key(const std::string& name) {
  term::KeyMsg k{.name = name};
  // A typed character is also its own text.
  if (name.size() == 1 || (static_cast<unsigned char>(name[0]) >= 0x80 && name.size() <= 4)) {
    k.text = name;
  }
  return app->Update(k);
}

void Harness::Deliver(const term::Cmd& cmd) {
  for (const auto& m : RunCmd(cmd)) app->Update(m);
}

std::string Harness::Screen() { return term::StripANSI(app->View()); }

config::Config Harness::Saved() const {
  base::MapEnv env({{"TALLYBROOK_CONFIG", cfg->path()}});
  auto loaded = config::Load(env);
  // A store that fails to load comes back as a default Config, not as an error.
  return loaded ? *loaded : config::Config();
}

std::vector<term::Cmd> Harness::Settle(term::Cmd cmd, int rounds) {
  // A stop already asked for: a timer gives up at once, as it does when the program ends.
  std::stop_source stopped;
  // The source is stopped before any command runs, so waits that check the scoped token end at
  // once.
  stopped.request_stop();
  base::ScopedStopToken scope(stopped.get_token());
  std::vector<term::Cmd> now = {std::move(cmd)};
  // Stops after `rounds` rounds, or sooner once no command is left.
  for (int i = 0; i < rounds && !now.empty(); ++i) {
    std::vector<term::Cmd> next;
    for (const auto& c : now) {
      for (const auto& m : RunCmd(c, false)) {
        // Quit messages are dropped here, so the app never receives them while settling.
        if (m.type() == typeid(term::QuitMsg)) continue;
        if (term::Cmd more = app->Update(m)) next.push_back(std::move(more));
      }
    }
    now = std::move(next);
  }
  return now;
}

// Runs the command to look at its message; a null command is never a quit.
bool IsQuit(const term::Cmd& cmd) { return cmd && cmd().type() == typeid(term::QuitMsg); }

}  // namespace tallybrook::tui::testing
