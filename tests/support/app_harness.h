#pragma once

// Builds an App in-process on a temporary account store with a fixed clock and recording
// clipboard and browser, and drives it with messages.

#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "config/config.h"
#include "support/process.h"
#include "support/tui_session.h"
#include "term/keys.h"
#include "term/program.h"
#include "tui/app.h"
#include "tui/world.h"

namespace tallybrook::tui::testing {

inline const base::Time kNow = base::Time::FromUnix(1'800'000'000);

// A saved account on the demo server; expires a day after kNow unless told otherwise.
config::Account MakeAccount(const std::string& email, const std::string& org,
                            const std::string& server = "http://127.0.0.1:9", bool expired = false);

struct Harness {
  tallybrook::testing::TempDir dir;
  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<World> world = std::make_shared<World>();
  std::vector<std::string> copied;
  std::vector<std::string> opened;
  bool browserWorks = true;
  // What the clipboard hands back: the terminal sequence when no clipboard tool is there.
  std::string clipboardSequence;
  std::unique_ptr<App> app;
  // What the command line gives the app besides the server (--account, --server as given).
  Options options;

  // A store holding the accounts, the first one current (none when current is empty).
  explicit Harness(std::vector<config::Account> accounts = {}, std::string current = "*");

  // Builds the app (after the store and world are arranged) and gives it a window size.
  App& Start(int width = 100, int height = 30, std::string server = "");

  term::Cmd Key(const std::string& name);
  term::Cmd Send(const term::Msg& msg) { return app->Update(msg); }
  // Runs the command here, hands every message it yields to the app and does the same with
  // what the app answers, for at most `rounds` rounds. Timers (a toast's) end at once without
  // a message. A request goes to the app, which sends it. Returns the commands still left
  // after the last round.
  std::vector<term::Cmd> Settle(term::Cmd cmd, int rounds = 6);
  // Runs the command as the runtime would and hands the app what it yields, in order (the
  // commands the app answers with are not run: they hold the toasts' timers).
  void Deliver(const term::Cmd& cmd);
  // The screen with escape sequences removed.
  std::string Screen();
  // The store as it is saved on disk.
  config::Config Saved() const;
};

bool IsQuit(const term::Cmd& cmd);

}  // namespace tallybrook::tui::testing
