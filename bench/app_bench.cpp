// The whole app: one frame (App::View at 112x40) and one filter keystroke through App::Update
// with a list of 20,000 rows on screen, and the time from starting the real binary to its first
// frame on a pseudo-terminal.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/env.h"
#include "base/time.h"
#include "base/version.h"
#include "config/config.h"
#include "term/color.h"
#include "term/keys.h"
#include "tui/app.h"
#include "tui/world.h"

namespace {

namespace tb = tallybrook;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 20000;

void reportPeak(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A store of 20,000 saved accounts: the account tab is the list the shell draws here.
std::shared_ptr<tb::config::Config> bigStore(const std::string& path) {
  auto cfg = std::make_shared<tb::config::Config>(path);
  cfg->Accounts.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    tb::config::Account a;
    a.Server = "https://api" + std::to_string(i % 50) + ".example.com";
    a.Email = "user" + std::to_string(i) + "@example.com";
    a.Token = "t";
    a.OrgName = "Organization " + std::to_string(i % 997);
    a.Role = i % 3 == 0 ? "Owner" : "Developer";
    a.Plan = "Growth";
    a.ExpiresAt = tb::base::Time::Now().Add(std::chrono::hours(24 * (i % 40)));
    cfg->Accounts.push_back(std::move(a));
  }
  cfg->Current = cfg->Accounts[0].ID();
  return cfg;
}

std::unique_ptr<tb::tui::App> bigApp() {
  term::SetProfile(term::Profile::TrueColor);
  term::SetDarkBackground(true);
  auto world = std::make_shared<tb::tui::World>();
  world->env = std::make_shared<tb::base::MapEnv>();
  world->newClient = [](std::string_view server, std::string token) {
    return tb::api::Client::New(server, std::move(token));
  };
  world->copy = [](std::string_view) { return std::string(); };
  world->openURL = [](std::string_view) -> tb::base::Result<void> { return {}; };
  auto app = tb::tui::newApp(bigStore("/nonexistent/config.json"),
                             tb::tui::Options{.Version = tb::base::kVersion}, world);
  app->Update(term::WindowSizeMsg{112, 40});
  app->Update(term::KeyMsg{.name = "a", .text = "a"});  // the account tab: loads 20,000 rows
  return app;
}

void BM_AppView(benchmark::State& state) {
  auto app = bigApp();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string v = app->View();
    bytes += v.size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["view_bytes"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
  reportPeak(state);
}
BENCHMARK(BM_AppView)->Unit(benchmark::kMicrosecond);

// One keystroke typed into the list's filter through the shell, then the whole frame.
void BM_AppFilterKeystroke(benchmark::State& state) {
  auto app = bigApp();
  app->Update(term::KeyMsg{.name = "/", .text = "/"});
  const term::KeyMsg keys[] = {{.name = "o", .text = "o"}, {.name = "backspace"}};
  int i = 0;
  for (auto _ : state) {
    app->Update(keys[i]);
    std::string v = app->View();
    benchmark::DoNotOptimize(v);
    i ^= 1;
  }
  reportPeak(state);
}
BENCHMARK(BM_AppFilterKeystroke)->Unit(benchmark::kMicrosecond);

std::string binary() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tallybrook").string();
}

// Starts the binary on a 112x40 pseudo-terminal and reads its output, answering the
// background-colour and device-attribute queries as a terminal emulator does, until `done`
// holds for what was read or the child hangs up. Returns the time that took, then types "q"
// and reaps the child; negative when `done` never held within 5 s.
double runInPty(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::function<bool(const std::string&)>& done) {
  const std::string bin = binary();
  std::vector<char*> argv{const_cast<char*>(bin.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  winsize ws{};
  ws.ws_col = 112;
  ws.ws_row = 40;
  int fd = -1;
  const auto start = Clock::now();
  pid_t pid = forkpty(&fd, nullptr, nullptr, &ws);
  if (pid == 0) {
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  std::string seen;
  bool answered = false;
  bool ok = false;
  while (Clock::now() - start < std::chrono::seconds(5)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      ok = done(seen);
      break;
    }
    seen.append(buf, static_cast<size_t>(n));
    if (!answered && seen.find("\x1b[c") != std::string::npos) {
      static constexpr char kReply[] = "\x1b]11;rgb:0000/0000/0000\x07\x1b[?62;c";
      (void)!write(fd, kReply, sizeof kReply - 1);
      answered = true;
    }
    if (done(seen)) {
      ok = true;
      break;
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  (void)!write(fd, "q", 1);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(fd, buf, sizeof buf) <= 0) continue;
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(fd);
  return ok ? elapsed : -1;
}

// The real binary with a saved session on a server that is never reached: from fork to the
// first frame's text ("Loading your organization…").
void BM_FirstFrame(benchmark::State& state) {
  char dirTemplate[] = "/tmp/tallybrook-bench.XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  const std::string cfgPath = dir + "/config.json";
  {
    tb::config::Config cfg(cfgPath);
    tb::config::Account a;
    a.Server = "http://127.0.0.1:9";  // nothing listens: the user fetch fails at once
    a.Email = "owner@acme.test";
    a.Token = "t";
    a.OrgName = "Acme Tools";
    a.ExpiresAt = tb::base::Time::Now().Add(std::chrono::hours(24));
    cfg.Upsert(a);
    (void)cfg.Save();
  }
  const std::vector<std::string> env{"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                     "TALLYBROOK_CONFIG=" + cfgPath};
  for (auto _ : state) {
    double t = runInPty({}, env, [](const std::string& seen) {
      return seen.find("Loading your organization") != std::string::npos;
    });
    if (t < 0) {
      state.SkipWithError("no first frame within 5 s");
      break;
    }
    state.SetIterationTime(t);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The floor for the figure above on this machine: the same binary started the same way,
// running `--version` until it hangs up.
void BM_VersionBaseline(benchmark::State& state) {
  const std::vector<std::string> env{"TERM=xterm-256color"};
  for (auto _ : state) {
    double t = runInPty({"--version"}, env, [](const std::string& seen) {
      return seen.find(std::string("tallybrook ") + tb::base::kVersion + "\r\n") !=
             std::string::npos;
    });
    if (t < 0) {
      state.SkipWithError("no version line");
      break;
    }
    state.SetIterationTime(t);
  }
}
BENCHMARK(BM_VersionBaseline)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
