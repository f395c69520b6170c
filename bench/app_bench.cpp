// The whole app: one frame (App::View at 112x40) and one filter keystroke through App::Update
// with a list of 20,000 rows on screen, filter keystrokes in the licences tab with 100,000
// licences, the time from starting the real binary to its first frame on a pseudo-terminal and,
// given a dev server (BENCH_APP_SERVER, see scripts/bench), to the licence list on screen.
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
#include "tui/licenses.h"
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

// A true-colour dark terminal and an outside world that talks to the server but copies and
// opens nothing.
std::shared_ptr<tb::tui::World> benchWorld() {
  term::SetProfile(term::Profile::TrueColor);
  term::SetDarkBackground(true);
  auto world = std::make_shared<tb::tui::World>();
  world->env = std::make_shared<tb::base::MapEnv>();
  world->newClient = [](std::string_view server, std::string token) {
    return tb::api::Client::New(server, std::move(token));
  };
  world->copy = [](std::string_view) { return std::string(); };
  world->openURL = [](std::string_view) -> tb::base::Result<void> { return {}; };
  return world;
}

std::unique_ptr<tb::tui::App> bigApp() {
  auto world = benchWorld();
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

// The app on its licences tab with n licences loaded, as the devserver generates them.
std::unique_ptr<tb::tui::App> licencesApp(int n) {
  auto world = benchWorld();
  auto cfg = std::make_shared<tb::config::Config>("/nonexistent/config.json");
  tb::config::Account a;
  a.Server = "http://127.0.0.1:9";
  a.Email = "owner@acme.test";
  a.Token = "t";
  a.OrgName = "Acme Tools";
  a.ExpiresAt = tb::base::Time::Now().Add(std::chrono::hours(24));
  cfg->Upsert(a);
  cfg->Current = a.ID();
  auto app = tb::tui::newApp(cfg, tb::tui::Options{.Version = tb::base::kVersion}, world);
  app->Update(term::WindowSizeMsg{112, 40});
  app->Update(term::KeyMsg{.name = "l", .text = "l"});
  static const char* const kFirst[] = {"maria", "jan", "li", "omar", "sara", "tom", "ana", "ken"};
  static const char* const kLast[] = {"silva", "novak", "chen", "haddad", "berg", "petrov"};
  auto loaded = std::make_shared<tb::tui::LicensesLoaded>();
  loaded->list.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    tb::api::License l;
    l.ID = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
    l.ProductID = "product-" + std::to_string(i % 4);
    l.PolicyID = "policy-" + std::to_string(i % 9);
    l.Key = "K" + std::to_string(100 + i % 900) + "-7QX2-M4PA-" + std::to_string(1000 + i % 9000);
    l.Status = i % 10 < 7 ? "ACTIVE" : "SUSPENDED";
    const std::string first = kFirst[i % 8], last = kLast[(i / 8) % 6];
    l.CustomerName = first + " " + last;
    l.CustomerEmail = first + "." + last + std::to_string(i + 1) + "@example.com";
    l.CreatedAt = tb::base::Time::Now();
    loaded->list.push_back(std::move(l));
  }
  loaded->products = {{"product-0", "Acme Editor"}, {"product-1", "Sync"}};
  app->Update(term::Msg(tb::tui::LicensesLoadedPtr(std::move(loaded))));
  app->Update(term::KeyMsg{.name = "/", .text = "/"});
  return app;
}

// Keystrokes of a query typed into the licences tab's filter, each followed by the frame: the
// first letter looks at every row, each further one among the rows the query matched so far.
// Reported per keystroke; the filter is cleared between queries outside the timing.
void BM_LicenceFilterKeystroke(benchmark::State& state) {
  auto app = licencesApp(static_cast<int>(state.range(0)));
  const std::string query = "maria.s";
  size_t at = 0;
  for (auto _ : state) {
    const std::string letter = query.substr(at, 1);
    app->Update(term::KeyMsg{.name = letter, .text = letter});
    std::string v = app->View();
    benchmark::DoNotOptimize(v);
    if (++at == query.size()) {
      state.PauseTiming();
      app->Update(term::KeyMsg{.name = "esc"});
      app->Update(term::KeyMsg{.name = "/", .text = "/"});
      at = 0;
      state.ResumeTiming();
    }
  }
  reportPeak(state);
}
BENCHMARK(BM_LicenceFilterKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first letter alone, which looks at every row.
void BM_LicenceFilterFirstKeystroke(benchmark::State& state) {
  auto app = licencesApp(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    app->Update(term::KeyMsg{.name = "m", .text = "m"});
    std::string v = app->View();
    benchmark::DoNotOptimize(v);
    state.PauseTiming();
    app->Update(term::KeyMsg{.name = "backspace"});
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LicenceFilterFirstKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string binary() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tallybrook").string();
}

// Starts the binary on a 112x40 pseudo-terminal and reads its output, answering the
// background-colour and device-attribute queries as a terminal emulator does, until `done`
// holds for what was read or the child hangs up. Returns the time that took, then types "q"
// and reaps the child; negative when `done` never held within 5 s. react, when given, sees what
// was read after every read and may type into the terminal's descriptor.
double runInPty(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::function<bool(const std::string&)>& done,
                const std::function<void(const std::string&, int fd)>& react = nullptr) {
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
    if (react) react(seen, fd);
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

// With a dev server and a config signed in to it (scripts/bench sets BENCH_APP_SERVER,
// BENCH_APP_CONFIG and BENCH_APP_LICENSES): the real binary started on a 112x40 pseudo-terminal,
// "l" typed as soon as the first frame is out, until the licence list's title with its count
// and its rows are on screen. The first frame's time is a counter.
void BM_RowsOnScreen(benchmark::State& state) {
  const char* server = std::getenv("BENCH_APP_SERVER");
  const char* config = std::getenv("BENCH_APP_CONFIG");
  const char* count = std::getenv("BENCH_APP_LICENSES");
  if (server == nullptr || config == nullptr || count == nullptr) {
    state.SkipWithError("needs BENCH_APP_SERVER, BENCH_APP_CONFIG and BENCH_APP_LICENSES");
    return;
  }
  const long wanted = std::atol(count);
  const std::vector<std::string> env{"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                     std::string("TALLYBROOK_CONFIG=") + config,
                                     "TALLYBROOK_INSECURE_STORAGE=1"};
  double firstFrames = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    double firstFrame = -1;
    // The list's title: a count of at least the generated licences, then " licenses".
    auto listShown = [wanted](const std::string& seen) {
      for (size_t at = seen.find(" licenses"); at != std::string::npos;
           at = seen.find(" licenses", at + 1)) {
        size_t from = at;
        while (from > 0 && seen[from - 1] >= '0' && seen[from - 1] <= '9') --from;
        if (from < at && std::atol(seen.substr(from, at - from).c_str()) >= wanted &&
            seen.find("@", at) != std::string::npos) {
          return true;
        }
      }
      return false;
    };
    double t = runInPty({}, env, listShown, [&](const std::string& seen, int fd) {
      if (firstFrame < 0 && (seen.find("Loading your organization") != std::string::npos ||
                             seen.find("overview") != std::string::npos)) {
        firstFrame = std::chrono::duration<double>(Clock::now() - start).count();
        (void)!write(fd, "l", 1);
      }
    });
    if (t < 0) {
      state.SkipWithError("no licence list on screen within 5 s");
      break;
    }
    firstFrames += firstFrame;
    state.SetIterationTime(t);
  }
  state.counters["first_frame_ms"] =
      benchmark::Counter(firstFrames * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RowsOnScreen)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
