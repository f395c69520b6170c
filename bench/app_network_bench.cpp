// The app against a real server, as a user meets it: the real binary on a pseudo-terminal,
// talking to tallybrook-devserver.
//
// 1. Peak memory (VmHWM of the app's process) after 1, 10 and 60 ctrl+r presses on the
//    licences tab at 20,000 licences, each run a fresh process.
// 2. The timeline of the licences tab (three requests) against a server that takes 1 s for each
//    of them: from the key to the busy line, and to the rows on screen.
//
// APP_BIN=path runs another build of the app the same way (a tree from before, for a side by
// side comparison). Prints a table; medians over BENCH_RUNS runs (default 3).
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/time.h"
#include "config/config.h"
#include "support/devserver.h"

namespace {

namespace tb = tallybrook;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string appBinary() {
  if (const char* bin = std::getenv("APP_BIN"); bin != nullptr && *bin != '\0') return bin;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tallybrook").string();
}

// Escape sequences dropped, so drawn text can be searched.
std::string plain(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\x1b') {
      out += raw[i];
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == '[') {
      i += 2;
      while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
    } else if (i + 1 < raw.size() && raw[i + 1] == ']') {
      while (i < raw.size() && raw[i] != '\x07') ++i;
    } else {
      ++i;
    }
  }
  return out;
}

// The app on a 112x40 pseudo-terminal.
class App {
 public:
  App(const std::string& config) {
    const std::string bin = appBinary();
    std::vector<std::string> env{"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                 "TALLYBROOK_CONFIG=" + config, "TALLYBROOK_INSECURE_STORAGE=1"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    winsize ws{};
    ws.ws_col = 112;
    ws.ws_row = 40;
    pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
      execve(bin.c_str(), argv, envp.data());
      _exit(127);
    }
  }
  ~App() {
    (void)!write(fd_, "q", 1);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) read(50ms);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    close(fd_);
  }
  void type(const std::string& keys) { (void)!write(fd_, keys.data(), keys.size()); }
  size_t mark() const { return raw_.size(); }
  // Waits for text drawn after mark; the time it came, or none within the limit.
  bool waitFor(const std::string& text, size_t from, std::chrono::milliseconds limit,
               Clock::time_point* at = nullptr) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (plain(raw_.substr(from)).find(text) != std::string::npos) {
        if (at != nullptr) *at = Clock::now();
        return true;
      }
      read(20ms);
    }
    return false;
  }
  // Reads for the given time (keeps the terminal's buffer drained).
  void drain(std::chrono::milliseconds d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) read(20ms);
  }
  // Processor time the process has used, in ms.
  double cpuMs() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
      if (i >= 12) ticks += std::stod(field);
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // The process's peak resident memory in MB.
  double peakMB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
  }

 private:
  void read(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buf[65536];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return;
    raw_.append(buf, static_cast<size_t>(n));
    // Answer the background-colour and device-attribute queries as a terminal does.
    if (!answered_ && raw_.find("\x1b[c") != std::string::npos) {
      static constexpr char kReply[] = "\x1b]11;rgb:0000/0000/0000\x07\x1b[?62;c";
      (void)!write(fd_, kReply, sizeof kReply - 1);
      answered_ = true;
    }
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string raw_;
  bool answered_ = false;
};

std::string saveSession(const tb::testing::DevServer& server, const std::string& dir) {
  const std::string path = dir + "/config.json";
  tb::config::Config cfg(path);
  tb::config::Account a;
  a.Server = server.URL();
  a.Email = tb::testing::DevServer::kOwner;
  a.Token = server.Token();
  a.OrgName = "Acme Tools";
  a.ExpiresAt = tb::config::TokenExpiry(a.Token);
  cfg.Upsert(a);
  cfg.KeepTokensInFile();
  (void)cfg.Save();
  return path;
}

// How many licence lists the server has been asked for.
size_t listRequests(const tb::testing::DevServer& server) {
  size_t n = 0;
  static const std::string list = "/api/v1/licenses";
  for (const auto& r : server.Requests()) {
    const bool isList =
        r.path.rfind(list, 0) == 0 && (r.path.size() == list.size() || r.path[list.size()] == '?');
    n += r.method == "GET" && isList;
  }
  return n;
}

// Waits until the server has been asked for no list for `quiet`, at most `limit`.
void settle(App& app, const tb::testing::DevServer& server, std::chrono::milliseconds quiet,
            std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  size_t seen = listRequests(server);
  auto since = Clock::now();
  while (Clock::now() < end && Clock::now() - since < quiet) {
    app.drain(100ms);
    size_t now = listRequests(server);
    if (now != seen) {
      seen = now;
      since = Clock::now();
    }
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const int runs = std::getenv("BENCH_RUNS") ? std::atoi(std::getenv("BENCH_RUNS")) : 3;
  char dirTemplate[] = "/tmp/tallybrook-netbench.XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  std::printf("app: %s\n\n", appBinary().c_str());

  {
    tb::testing::DevServer server({"--licenses", "20000", "--prepared"});
    const std::string config = saveSession(server, dir);
    std::printf("peak memory of the app, licences tab at 20,000 licences (median of %d)\n", runs);
    std::printf("%-10s %-12s %-14s\n", "presses", "peak MB", "lists asked");
    for (int presses : {0, 1, 10, 60}) {
      std::vector<double> peaks, asked;
      for (int r = 0; r < runs; ++r) {
        App app(config);
        if (!app.waitFor("o overview", 0, 10s)) {
          std::printf("the app did not start\n");
          return 1;
        }
        settle(app, server, 1500ms, 30s);  // the overview's own list
        app.type("l");
        settle(app, server, 1500ms, 30s);
        server.ClearRequests();
        for (int i = 0; i < presses; ++i) app.type("\x12");  // ctrl+r
        settle(app, server, 2000ms, 120s);
        peaks.push_back(app.peakMB());
        asked.push_back(static_cast<double>(listRequests(server)));
      }
      std::printf("%-10d %-12.1f %-14.0f\n", presses, median(peaks), median(asked));
    }
    std::printf("\n");
  }

  {
    tb::testing::DevServer server;
    const std::string config = saveSession(server, dir);
    for (const char* path : {"/api/v1/licenses", "/api/v1/products", "/api/v1/policies"}) {
      server.Fault("GET", path, 0, "", 1000);
    }
    std::vector<double> busy, rows, idle;
    for (int r = 0; r < runs; ++r) {
      App app(config);
      if (!app.waitFor("o overview", 0, 10s)) return 1;
      app.waitFor("Here's Acme", 0, 20s);
      settle(app, server, 1500ms, 30s);
      // Idle: nothing typed, nothing loading, for 3 s.
      const double before = app.cpuMs();
      app.drain(3000ms);
      idle.push_back(app.cpuMs() - before);
      const size_t from = app.mark();
      const auto pressed = Clock::now();
      app.type("l");
      Clock::time_point shownBusy{}, shownRows{};
      const bool sawBusy = app.waitFor("◌ Loading licenses", from, 5s, &shownBusy);
      const bool sawRows = app.waitFor("showing all", from, 20s, &shownRows);
      auto ms = [&](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - pressed).count();
      };
      if (sawBusy) busy.push_back(ms(shownBusy));
      if (sawRows) rows.push_back(ms(shownRows));
    }
    std::printf("licences tab, 3 requests, each answered after 1 s (median of %d)\n", runs);
    std::printf("  key -> busy line: %s\n",
                busy.empty() ? "never shown" : (std::to_string(median(busy)) + " ms").c_str());
    std::printf("  key -> rows:      %s\n",
                rows.empty() ? "never shown" : (std::to_string(median(rows)) + " ms").c_str());
    std::printf("idle on the overview: %.0f ms of processor time in 3 s\n", median(idle));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
