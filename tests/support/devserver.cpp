/*
 * Starts the dev server binary as a child process and talks to it over HTTP. The constructor forks
 * and execs it with port 0 and its test controls on, reads its first stdout line as the URL, and
 * keeps draining stdout on a detached thread. The control endpoints read and clear the request log
 * and add or clear faults, the login endpoint gives tokens, and Call reaches the API directly.
 * SharedDevServer keeps one process for the whole test program and installs a listener that clears
 * faults and the request log before each test.
 */
#include "support/devserver.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "base/json.h"
#include "base/json_writer.h"

namespace tallybrook::testing {
namespace {

// Every helper makes a fresh client: 5 seconds to connect and 20 to read, so a slow fault delay
// still gets its answer.
httplib::Client client(const std::string& host, int port) {
  httplib::Client c(host, port);
  c.set_connection_timeout(5);
  c.set_read_timeout(20);
  return c;
}

}  // namespace

DevServer::DevServer(std::vector<std::string> extraArgs) {
  // Port 0 lets the server pick a free port; the constructor then expects the server to print its
  // URL as the first line of stdout.
  std::vector<std::string> args{DEVSERVER_BIN, "--port", "0", "--seed", "demo", "--test-control"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  // argv points into the strings in args, so args must stay alive until execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // A test program killed by a time-out or a crash takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The child's stdout goes into the pipe; stderr stays shared with the test.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execv(args[0].c_str(), argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  // The parent closes its write end so that reads see end of file once the child exits.
  close(out[1]);
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // At most 200 polls of 50 ms, about ten seconds, waiting for a newline; end of file or a read
  // error ends the wait early.
  for (int i = 0; i < 200 && line.find('\n') == std::string::npos; ++i) {
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  // Keep the pipe drained so the server never blocks on a full stdout.
  const int fd = out[0];
  // The thread owns the descriptor and closes it at end of file; it is detached, so nothing waits
  // for it.
  std::thread([fd] {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
  }).detach();
  const auto nl = line.find('\n');
  if (nl == std::string::npos) throw std::runtime_error("dev server printed no address");
  url_ = line.substr(0, nl);
  const auto colon = url_.rfind(':');
  host_ = url_.substr(7, colon - 7);
  port_ = std::stoi(url_.substr(colon + 1));
}

DevServer::~DevServer() {
  if (pid_ > 0) {
    // SIGTERM, then waitpid, so no zombie is left behind.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<LoggedRequest> DevServer::Requests() const {
  auto c = client(host_, port_);
  auto res = c.Get("/_control/requests");
  std::vector<LoggedRequest> out;
  // A failed request or a body that is not JSON gives an empty list; missing fields become empty
  // strings and false.
  if (!res) return out;
  auto doc = base::json::Parse(res->body);
  if (!doc.ok()) return out;
  const auto root = doc->Root();
  for (size_t i = 0; i < root.Size(); ++i) {
    const auto r = root.At(i);
    LoggedRequest l;
    l.method = std::string(r["method"].AsString().value_or(""));
    l.path = std::string(r["path"].AsString().value_or(""));
    l.query = std::string(r["query"].AsString().value_or(""));
    l.body = std::string(r["body"].AsString().value_or(""));
    l.authorization = r["authorization"].AsBool().value_or(false);
    out.push_back(std::move(l));
  }
  return out;
}

void DevServer::ClearRequests() const {
  auto c = client(host_, port_);
  c.Delete("/_control/requests");
}

void DevServer::Fault(const std::string& method, const std::string& path, int status,
                      const std::string& body, int delayMs) const {
  base::json::Writer w(false);
  w.StartObject();
  // The method member is sent only when a method is given.
  if (!method.empty()) w.Member("method", method);
  w.Member("path", path).Member("status", int64_t{status}).Member("body", body);
  w.Member("delayMs", int64_t{delayMs}).EndObject();
  auto c = client(host_, port_);
  c.Post("/_control/faults", w.Take(), "application/json");
}

void DevServer::ClearFaults() const {
  auto c = client(host_, port_);
  c.Delete("/_control/faults");
}

std::string DevServer::Token(const std::string& email) const {
  base::json::Writer w(false);
  w.StartObject().Member("email", email).Member("password", kPassword).EndObject();
  auto c = client(host_, port_);
  auto res = c.Post("/api/v1/auth/login", w.Take(), "application/json");
  // Any failure gives an empty token rather than an error.
  if (!res) return "";
  auto doc = base::json::Parse(res->body);
  if (!doc.ok()) return "";
  return std::string(doc->Root()["token"].AsString().value_or(""));
}

std::string DevServer::Call(const std::string& method, const std::string& path,
                            const std::string& body, const std::string& token) const {
  auto c = client(host_, port_);
  httplib::Headers headers{{"Authorization", "Bearer " + token}};
  // GET and DELETE carry no body; every other method is sent as a POST with a JSON body.
  httplib::Result res = method == "GET" ? c.Get(("/api/v1" + path).c_str(), headers)
                        : method == "DELETE"
                            ? c.Delete(("/api/v1" + path).c_str(), headers)
                            : c.Post(("/api/v1" + path).c_str(), headers, body, "application/json");
  return res ? res->body : "";
}

namespace {

// Set on the first call to SharedDevServer; until then the listener does nothing.
DevServer* gShared = nullptr;

// Clears what one test left on the shared server before the next one starts.
class ResetBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (gShared == nullptr) return;
    gShared->ClearFaults();
    gShared->ClearRequests();
  }
};

}  // namespace

const DevServer& SharedDevServer() {
  // A function-local static: it starts on the first call and is destroyed at program exit, which
  // stops the child.
  static DevServer server;
  if (gShared == nullptr) {
    // Runs once per program, so only one listener is appended.
    gShared = &server;
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
  }
  return server;
}

}  // namespace tallybrook::testing
