// Drives the built tallybrook-devserver binary over HTTP on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/time.h"

// posix_spawn is given the test's own environment, so the server inherits it.
extern char** environ;

namespace {

namespace json = tallybrook::base::json;
using tallybrook::base::Time;

// The password the demo seed gives its users unless --password replaces it, as
// DemoBannerNamesUsersAndPassword shows.
constexpr const char* kPassword = "tallybrook-demo";

// One server process, started with the given flags and stopped with SIGTERM.
class Server {
 public:
  explicit Server(std::vector<std::string> flags) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the write end, and the child closes its copy of the read end, so
    // only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{DEVSERVER_BIN};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must live until posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn sets pid_ to -1, which the destructor and the first-line read check.
    if (posix_spawn(&pid_, DEVSERVER_BIN, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reads see end of stream once the child exits.
    close(out[1]);
    out_ = out[0];
    if (pid_ > 0) firstLine_ = readLine(std::chrono::seconds(10));
    // Port 0 lets the system choose a free port; the server prints the address it bound.
    static const std::regex address(R"(^http://127\.0\.0\.1:(\d+)$)");
    std::smatch m;
    if (std::regex_match(firstLine_, m, address)) port_ = std::stoi(m[1]);
  }

  ~Server() {
    // A child already reaped by Wait is not signalled again. SIGTERM gets the 5 s of Wait to end
    // the process before SIGKILL, and waitpid then reaps it.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      if (!Wait()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) close(out_);
  }

  int port() const { return port_; }
  const std::string& firstLine() const { return firstLine_; }
  pid_t pid() const { return pid_; }

  // Waits up to 5 s for the process to end; true when it did, with its wait status kept.
  bool Wait() {
    // 100 tries 50 ms apart make the 5 s; waitpid with WNOHANG returns the pid only once the child
    // has ended, and its status stays in status_ for WIFEXITED checks.
    for (int i = 0; i < 100 && !exited_; ++i) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return exited_;
  }
  int status() const { return status_; }

  // The rest of standard output, up to the end of the stream or 5 s.
  std::string RestOfOutput() {
    std::string text;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // poll waits at most 100 ms each time, so the deadline is checked often; a read of 0 or less
    // means the child closed stdout or the read failed.
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
    return text;
  }

 private:
  // Reads one byte at a time so nothing past the newline is taken from the pipe, leaving it for
  // RestOfOutput; stops at a newline, end of stream or the limit and returns what it has.
  std::string readLine(std::chrono::seconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    return line;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  // 0 until the first line names the port.
  int port_ = 0;
  std::string firstLine_;
  // Set once waitpid has reaped the child, so it is neither waited for nor killed twice.
  bool exited_ = false;
  int status_ = 0;
};

// One HTTP reply: the status, the raw body and, when the body parses as JSON, the document.
struct Answer {
  int status = 0;  // 0 when no answer came
  std::string body;
  json::Document doc;
  json::Value root() const { return doc.Root(); }
  // A missing key or a value that is not a string reads as empty, so checks for an empty title or
  // token also cover absent fields.
  std::string text(std::string_view key) const {
    return std::string(root()[key].AsString().value_or(""));
  }
};

class API {
 public:
  // Both timeouts are in seconds: 5 to connect, 10 to read.
  explicit API(int port) : cli_("127.0.0.1", port) {
    cli_.set_connection_timeout(5);
    cli_.set_read_timeout(10);
  }

  // GET and DELETE send no body; any other method goes as a POST with a JSON body, empty when none
  // is given. The path is used as given: Get and Post add the /api/v1 prefix, while control routes
  // go through Call directly.
  Answer Call(const std::string& method, const std::string& path, const std::string& token = "",
              const std::optional<std::string>& body = std::nullopt) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Result r = method == "GET" ? cli_.Get(path, headers)
                        : method == "DELETE"
                            ? cli_.Delete(path, headers)
                            : cli_.Post(path, headers, body.value_or(""), "application/json");
    Answer a;
    // A transport failure or timeout leaves status 0.
    if (!r) return a;
    a.status = r->status;
    a.body = r->body;
    // A body that is not JSON leaves the document empty, so lookups on it give empty values.
    if (auto doc = json::Parse(a.body)) a.doc = std::move(*doc);
    return a;
  }
  Answer Get(const std::string& path, const std::string& token = "") {
    return Call("GET", "/api/v1" + path, token);
  }
  Answer Post(const std::string& path, const std::string& token, const std::string& body = "") {
    return Call("POST", "/api/v1" + path, token, body);
  }
  // Returns the token, or an empty string when the sign-in is refused.
  std::string Login(const std::string& email, const std::string& password = kPassword) {
    // The e-mail and password are pasted into the JSON unescaped, so they must hold no quotes or
    // backslashes.
    return Post("/auth/login", "", R"({"email":")" + email + R"(","password":")" + password + "\"}")
        .text("token");
  }
  // Takes milliseconds and passes them as 0 seconds plus microseconds.
  void SetReadTimeout(int ms) { cli_.set_read_timeout(0, ms * 1000); }

 private:
  httplib::Client cli_;
};

// An error answer is JSON with a title and a detail.
void ExpectFailure(const Answer& a, int status, const std::string& detailPart = "") {
  // Checks the status and that title and detail are both non-empty; a given detailPart must also
  // appear inside the detail.
  EXPECT_EQ(a.status, status) << a.body;
  EXPECT_FALSE(a.text("title").empty()) << a.body;
  EXPECT_FALSE(a.text("detail").empty()) << a.body;
  if (!detailPart.empty()) {
    EXPECT_NE(a.text("detail").find(detailPart), std::string::npos) << a.body;
  }
}

// ---- the demo server with test control ----

class DemoServer : public ::testing::Test {
 protected:
  // One server serves the whole suite, so tests share its data: a licence issued in one test is
  // still listed in the next. Both tokens are fetched once, and --test-control opens the /_control
  // routes for faults and the request log.
  static void SetUpTestSuite() {
    server_ = new Server({"--port", "0", "--seed", "demo", "--test-control"});
    ASSERT_GT(server_->port(), 0) << "first line: " << server_->firstLine();
    API api(server_->port());
    owner_ = api.Login("owner@acme.test");
    viewer_ = api.Login("viewer@acme.test");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Each test gets a new client and clears the faults, since a fault that an earlier test set
  // would otherwise still answer.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_FALSE(owner_.empty());
    ASSERT_FALSE(viewer_.empty());
    api_ = std::make_unique<API>(server_->port());
    api_->Call("DELETE", "/_control/faults");
  }

  // The first licence of the list with that status.
  std::string licenseWithStatus(const std::string& status) {
    // Empty when no licence has that status.
    Answer list = api_->Get("/licenses?status=" + status, owner_);
    if (list.root().Size() == 0) return "";
    return std::string(list.root().At(0)["id"].AsString().value_or(""));
  }
  // Searches the listed policies by exact name; it is empty when none matches, and the server then
  // refuses the empty id.
  std::string policyNamed(const std::string& name) {
    Answer list = api_->Get("/policies", owner_);
    for (size_t i = 0; i < list.root().Size(); ++i) {
      if (list.root().At(i)["name"].AsString() == name) {
        return std::string(*list.root().At(i)["id"].AsString());
      }
    }
    return "";
  }
  // extra is inserted as raw JSON after the e-mail field, so it must begin with a comma.
  Answer issue(const std::string& policyName, const std::string& extra = "",
               const std::string& email = "new.buyer@example.com") {
    return api_->Post("/licenses", owner_,
                      R"({"policyId":")" + policyNamed(policyName) + R"(","customerEmail":")" +
                          email + "\"" + extra + "}");
  }

  // Created in suite setup and deleted in teardown, whose destructor stops the process with
  // SIGTERM.
  static Server* server_;
  static std::string owner_, viewer_;
  std::unique_ptr<API> api_;
};

Server* DemoServer::server_ = nullptr;
std::string DemoServer::owner_;
std::string DemoServer::viewer_;

// The e-mail is matched without regard to case and comes back lowercased.
TEST_F(DemoServer, SignInChecksThePassword) {
  Answer ok =
      api_->Post("/auth/login", "", R"({"email":"Owner@Acme.test","password":"tallybrook-demo"})");
  ASSERT_EQ(ok.status, 200) << ok.body;
  const json::Value user = ok.root()["user"];
  EXPECT_EQ(user["email"].AsString(), "owner@acme.test");
  EXPECT_EQ(user["name"].AsString(), "Olivia Owner");
  EXPECT_EQ(user["role"].AsString(), "Owner");
  EXPECT_EQ(user["owner"].AsBool(), true);
  EXPECT_EQ(user["permissions"].Size(), 5u);
  EXPECT_EQ(user["tenantName"].AsString(), "Acme Tools");
  EXPECT_EQ(user["planCode"].AsString(), "growth");
  EXPECT_FALSE(user["tenantId"].AsString().value_or("").empty());

  // The token's middle part carries the expiry, 24 hours out by default.
  const std::string token = ok.text("token");
  // find and rfind give the first and the last dot; equal positions would mean fewer than two
  // dots.
  const size_t dot1 = token.find('.'), dot2 = token.rfind('.');
  ASSERT_NE(dot1, dot2);
  std::string payload = token.substr(dot1 + 1, dot2 - dot1 - 1);
  // The payload is base64url: its two URL letters are mapped back to the standard alphabet and it
  // is padded to a multiple of four.
  std::replace(payload.begin(), payload.end(), '-', '+');
  std::replace(payload.begin(), payload.end(), '_', '/');
  while (payload.size() % 4 != 0) payload += '=';
  std::string decoded;
  {
    // Minimal base64 decoding, enough for the claims.
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t acc = 0;
    int bits = 0;
    // Each character adds 6 bits to the accumulator, and a byte is taken whenever 8 or more are
    // waiting; four characters give 24 bits, so three bytes. Only the 8 bits just below the
    // remaining count are read, so older bits shifted higher do not matter.
    for (char c : payload) {
      if (c == '=') break;
      acc = (acc << 6) | uint32_t(chars.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        decoded += char((acc >> bits) & 0xFF);
      }
    }
  }
  auto claims = json::Parse(decoded);
  ASSERT_TRUE(claims.ok()) << decoded;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const int64_t exp = claims->Root()["exp"].AsInt64().value_or(0);
  // The token was made just now, so its expiry must be within a minute below 24 hours from now and
  // at most a second above it, to allow for rounding.
  EXPECT_GT(exp, now + 24 * 3600 - 60);
  EXPECT_LE(exp, now + 24 * 3600 + 1);
  EXPECT_EQ(claims->Root()["tid"].AsString(), user["tenantId"].AsString());
  EXPECT_EQ(claims->Root()["sub"].AsString(), user["userId"].AsString());

  // A wrong password and an unknown e-mail get the same message, so the answer does not tell which
  // was wrong.
  for (const char* body : {R"({"email":"owner@acme.test","password":"wrong-password"})",
                           R"({"email":"nobody@acme.test","password":"tallybrook-demo"})"}) {
    Answer bad = api_->Post("/auth/login", "", body);
    ExpectFailure(bad, 401, "Wrong email or password");
    EXPECT_TRUE(bad.text("token").empty());
  }
}

TEST_F(DemoServer, SignUpMakesASeparateOrganizationOwnedByTheNewUser) {
  const std::string body =
      R"({"companyName":"Bramble Soft","email":"founder@bramble.test","password":"s3cret-pass"})";
  // Any 2xx status counts as created.
  Answer created = api_->Post("/auth/signup", "", body);
  ASSERT_LT(created.status, 300) << created.body;
  const json::Value user = created.root()["user"];
  EXPECT_EQ(user["role"].AsString(), "Owner");
  EXPECT_EQ(user["owner"].AsBool(), true);
  std::set<std::string> perms;
  for (size_t i = 0; i < user["permissions"].Size(); ++i) {
    perms.insert(std::string(*user["permissions"].At(i).AsString()));
  }
  EXPECT_EQ(perms, (std::set<std::string>{"licenses.read", "licenses.write", "products.write",
                                          "api_keys.write", "analytics.read"}));
  EXPECT_EQ(user["tenantName"].AsString(), "Bramble Soft");

  const std::string token = created.text("token");
  EXPECT_EQ(api_->Get("/auth/me", token).text("email"), "founder@bramble.test");
  // The new organization sees none of the demo data.
  EXPECT_EQ(api_->Get("/products", token).root().Size(), 0u);
  EXPECT_EQ(api_->Get("/licenses", token).root().Size(), 0u);
  EXPECT_FALSE(api_->Login("founder@bramble.test", "s3cret-pass").empty());

  // Signing up again with the same e-mail, or with a seeded e-mail written in another case, is a
  // conflict.
  ExpectFailure(api_->Post("/auth/signup", "", body), 409);
  ExpectFailure(
      api_->Post("/auth/signup", "",
                 R"({"companyName":"X","email":"OWNER@acme.test","password":"whatever1"})"),
      409);
}

TEST_F(DemoServer, EveryRouteButSignInNeedsAValidToken) {
  // A token whose payload was swapped for another user's keeps a signature that no longer fits.
  const std::string viewerPayload =
      viewer_.substr(viewer_.find('.'), viewer_.rfind('.') - viewer_.find('.'));
  // The owner's header and signature around the viewer's middle part, which the slice above takes
  // from its first dot up to its last.
  std::string forged =
      owner_.substr(0, owner_.find('.')) + viewerPayload + owner_.substr(owner_.rfind('.'));
  // Empty, not a token, three bare parts, the swapped payload and a changed signature end must all
  // be refused on every route.
  const std::vector<std::string> tokens = {"", "not-a-token", "a.b.c", forged,
                                           owner_.substr(0, owner_.size() - 2) + "xx"};
  for (const char* path : {"/auth/me", "/org", "/products", "/licenses", "/api-keys",
                           "/stats/licensing", "/system/health"}) {
    for (const auto& token : tokens) {
      SCOPED_TRACE(std::string(path) + " with token " + token);
      ExpectFailure(api_->Get(path, token), 401);
    }
    // The owner's token passes on each route, so the 401s come from the token alone.
    EXPECT_EQ(api_->Get(path, owner_).status, 200) << path;
  }
}

TEST_F(DemoServer, ViewerCanReadButNotWrite) {
  EXPECT_EQ(api_->Get("/licenses", viewer_).status, 200);
  EXPECT_EQ(api_->Get("/stats/licensing", viewer_).status, 200);
  Answer me = api_->Get("/auth/me", viewer_);
  EXPECT_EQ(me.text("role"), "Viewer");
  EXPECT_EQ(me.root()["owner"].AsBool(), false);

  // The licence and the first key are the targets of the suspend and delete the viewer tries.
  const std::string active = licenseWithStatus("ACTIVE");
  const std::string keyId =
      std::string(api_->Get("/api-keys", owner_).root().At(0)["id"].AsString().value_or(""));
  struct Case {
    std::string method, path, body;
  };
  const std::vector<Case> writes = {
      {"POST", "/products", R"({"name":"Viewer Product"})"},
      {"POST", "/policies",
       R"({"productId":"x","name":"P","type":"TRIAL","maxMachines":1,"durationDays":7})"},
      {"POST", "/licenses",
       R"({"policyId":")" + policyNamed("Pro") + R"(","customerEmail":"v@x.test"})"},
      {"POST", "/licenses/" + active + "/suspend", ""},
      {"POST", "/api-keys", R"({"name":"viewer key"})"},
      {"DELETE", "/api-keys/" + keyId, ""},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.method + " " + w.path);
    // Call takes the full path, so the prefix is added here.
    ExpectFailure(api_->Call(w.method, "/api/v1" + w.path, viewer_, w.body), 403);
  }
  // Nothing changed.
  EXPECT_EQ(api_->Get("/licenses/" + active, owner_).text("status"), "ACTIVE");
  // The first key still has no revocation time, so the viewer's DELETE did nothing.
  EXPECT_EQ(api_->Get("/api-keys", owner_).root().At(0)["revokedAt"].Exists(), false);
}

TEST_F(DemoServer, IssuedLicensesFollowTheirPolicy) {
  Answer pro = issue("Pro", R"(,"customerName":"  Nora Quist  ")");
  ASSERT_EQ(pro.status, 201) << pro.body;
  // Four groups of four uppercase letters or digits, joined by dashes.
  EXPECT_TRUE(std::regex_match(pro.text("key"), std::regex("[A-Z0-9]{4}(-[A-Z0-9]{4}){3}")))
      << pro.text("key");
  EXPECT_EQ(pro.text("status"), "ACTIVE");
  // The customer name is trimmed before it is kept.
  EXPECT_EQ(pro.text("customerName"), "Nora Quist");
  EXPECT_EQ(pro.text("productId").empty(), false);
  auto created = Time::ParseRFC3339(pro.text("createdAt"));
  auto expires = Time::ParseRFC3339(pro.text("expiresAt"));
  ASSERT_TRUE(created.ok() && expires.ok()) << pro.body;
  // The Pro policy's duration is exactly 365 days from creation.
  EXPECT_EQ(expires->Unix() - created->Unix(), 365 * 86400);
  EXPECT_EQ(api_->Get("/licenses/" + pro.text("id"), owner_).text("key"), pro.text("key"));
  // The new licence is at the top of the list.
  EXPECT_EQ(api_->Get("/licenses", owner_).root().At(0)["id"].AsString(), pro.text("id"))
      << "newest licence first";

  Answer lifetime = issue("Lifetime");
  ASSERT_EQ(lifetime.status, 201) << lifetime.body;
  // A lifetime licence has an explicit null expiry, while an absent customer name is left out of
  // the JSON.
  EXPECT_TRUE(lifetime.root()["expiresAt"].IsNull());
  EXPECT_FALSE(lifetime.root()["customerName"].Exists());

  ExpectFailure(
      api_->Post("/licenses", owner_, R"({"policyId":"nope","customerEmail":"a@b.test"})"), 422);
  ExpectFailure(issue("Pro", "", "not-an-email"), 422);
  ExpectFailure(api_->Get("/licenses/no-such-id", owner_), 404);
  // An encoded slash is still one unknown id, not a different route.
  ExpectFailure(api_->Get("/licenses/a%2Fb", owner_), 404);
}

TEST_F(DemoServer, LicenceStatesChangeOnlyAsAllowed) {
  Answer issued = issue("Pro");
  ASSERT_EQ(issued.status, 201) << issued.body;
  const std::string id = issued.text("id");
  struct Step {
    const char* action;
    int status;
    const char* result;  // the new status, or a word of the refusal
  };
  // A licence moves between active and suspended, and can be revoked from either; once revoked,
  // nothing changes. A refused step's detail names the current status.
  const Step steps[] = {
      {"suspend", 200, "SUSPENDED"}, {"suspend", 409, "suspended"}, {"reinstate", 200, "ACTIVE"},
      {"reinstate", 409, "active"},  {"suspend", 200, "SUSPENDED"}, {"revoke", 200, "REVOKED"},
      {"reinstate", 409, "revoked"}, {"suspend", 409, "revoked"},   {"revoke", 409, "revoked"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.action);
    Answer a = api_->Post("/licenses/" + id + "/" + s.action, owner_);
    if (s.status == 200) {
      EXPECT_EQ(a.status, 200) << a.body;
      EXPECT_EQ(a.text("status"), s.result);
      EXPECT_EQ(api_->Get("/licenses/" + id, owner_).text("status"), s.result);
    } else {
      ExpectFailure(a, 409, s.result);
    }
  }
  // Expired licences come from the seed and refuse all three actions.
  const std::string expired = licenseWithStatus("EXPIRED");
  ASSERT_FALSE(expired.empty());
  for (const char* action : {"revoke", "suspend", "reinstate"}) {
    ExpectFailure(api_->Post("/licenses/" + expired + "/" + action, owner_), 409, "expired");
  }
  // An unknown action is a missing route, not a refused change.
  ExpectFailure(api_->Post("/licenses/" + id + "/explode", owner_), 404);
}

TEST_F(DemoServer, ListsFilterAndKeepOrder) {
  Answer all = api_->Get("/licenses", owner_);
  // The seed holds at least 12 licences; the generated-licences test finds 10012 with 10000 more.
  ASSERT_GE(all.root().Size(), 12u);
  std::set<std::string> statuses;
  for (size_t i = 0; i < all.root().Size(); ++i) {
    statuses.insert(std::string(all.root().At(i)["status"].AsString().value_or("")));
    if (i > 0) {
      auto a = Time::ParseRFC3339(*all.root().At(i - 1)["createdAt"].AsString());
      auto b = Time::ParseRFC3339(*all.root().At(i)["createdAt"].AsString());
      ASSERT_TRUE(a.ok() && b.ok());
      // createdAt never increases down the list.
      EXPECT_GE(*a, *b) << "licences come newest first";
    }
  }
  EXPECT_TRUE(statuses.count("ACTIVE") && statuses.count("SUSPENDED") &&
              statuses.count("REVOKED") && statuses.count("EXPIRED"));

  // The status filter accepts lowercase and returns uppercase statuses.
  Answer suspended = api_->Get("/licenses?status=suspended", owner_);
  ASSERT_GT(suspended.root().Size(), 0u);
  for (size_t i = 0; i < suspended.root().Size(); ++i) {
    EXPECT_EQ(suspended.root().At(i)["status"].AsString(), "SUSPENDED");
  }

  Answer products = api_->Get("/products", owner_);
  // The seed has three products; the first listed is used as the product filter.
  ASSERT_EQ(products.root().Size(), 3u);
  const std::string editor(*products.root().At(0)["id"].AsString());
  Answer editorLicences = api_->Get("/licenses?productId=" + editor + "&status=ACTIVE", owner_);
  ASSERT_GT(editorLicences.root().Size(), 0u);
  for (size_t i = 0; i < editorLicences.root().Size(); ++i) {
    EXPECT_EQ(editorLicences.root().At(i)["productId"].AsString(), editor);
  }
  Answer policies = api_->Get("/policies?productId=" + editor, owner_);
  EXPECT_EQ(policies.root().Size(), 3u);
  bool unlimitedPerpetual = false;
  for (size_t i = 0; i < policies.root().Size(); ++i) {
    const json::Value p = policies.root().At(i);
    // A perpetual policy with null machine and duration limits shows null standing for no limit.
    unlimitedPerpetual |= p["type"].AsString() == "PERPETUAL" && p["maxMachines"].IsNull() &&
                          p["durationDays"].IsNull();
  }
  EXPECT_TRUE(unlimitedPerpetual);

  // Some licence has a check log longer than a page of eight, newest entry first.
  bool longLog = false;
  // Stops at the first licence with more than eight log entries and checks entry 0 against entry
  // 8; RFC 3339 times of the same form sort as strings.
  for (size_t i = 0; i < all.root().Size() && !longLog; ++i) {
    Answer log = api_->Get(
        "/activations/log?licenseId=" + std::string(*all.root().At(i)["id"].AsString()), owner_);
    ASSERT_EQ(log.status, 200);
    if (log.root().Size() > 8) {
      longLog = true;
      EXPECT_GT(log.root().At(0)["at"].AsString().value_or(""),
                log.root().At(8)["at"].AsString().value_or(""));
    }
  }
  EXPECT_TRUE(longLog);
  // Listing machines of an unknown licence is a 404.
  ExpectFailure(api_->Get("/activations?licenseId=missing", owner_), 404);
}

TEST_F(DemoServer, CreatingProductsAndPoliciesValidates) {
  Answer p = api_->Post("/products", owner_, R"({"name":"  Acme Mobile  "})");
  ASSERT_EQ(p.status, 201) << p.body;
  EXPECT_EQ(p.text("name"), "Acme Mobile");
  // The code is derived from the name; a second, similar name still gets a code of its own.
  EXPECT_TRUE(std::regex_match(p.text("code"), std::regex("[A-Z0-9-]+"))) << p.text("code");
  EXPECT_FALSE(p.root()["description"].Exists());
  Answer again = api_->Post("/products", owner_, R"({"name":"Acme Mobile 2"})");
  ASSERT_EQ(again.status, 201);
  EXPECT_NE(again.text("code"), p.text("code"));
  // Names conflict regardless of case, a name blank after trimming is invalid, and a body that is
  // not JSON is a 400 rather than a 422.
  ExpectFailure(api_->Post("/products", owner_, R"({"name":"acme mobile"})"), 409);
  ExpectFailure(api_->Post("/products", owner_, R"({"name":"  "})"), 422);
  ExpectFailure(api_->Post("/products", owner_, "not json"), 400);

  const std::string pid = p.text("id");
  struct Case {
    std::string body;
    int status;
  };
  // Two valid policies, then a type not in the known list, a lowercase type, a trial with no
  // duration and an unknown product, each refused with 422.
  const std::vector<Case> cases = {
      {R"({"productId":")" + pid +
           R"(","name":"Lifetime","type":"PERPETUAL","maxMachines":null,"durationDays":null})",
       201},
      {R"({"productId":")" + pid +
           R"(","name":"Pro","type":"SUBSCRIPTION","maxMachines":2,"durationDays":365})",
       201},
      {R"({"productId":")" + pid +
           R"(","name":"Odd","type":"LEASE","maxMachines":2,"durationDays":30})",
       422},
      {R"({"productId":")" + pid +
           R"(","name":"Odd","type":"subscription","maxMachines":2,"durationDays":30})",
       422},
      {R"({"productId":")" + pid +
           R"(","name":"Short","type":"TRIAL","maxMachines":1,"durationDays":null})",
       422},
      {R"({"productId":"missing","name":"Pro","type":"TRIAL","maxMachines":1,"durationDays":14})",
       422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer a = api_->Post("/policies", owner_, c.body);
    if (c.status == 201) {
      EXPECT_EQ(a.status, 201) << a.body;
      EXPECT_EQ(a.text("productId"), pid);
    } else {
      ExpectFailure(a, c.status);
    }
  }
  // Only the two accepted policies were kept.
  EXPECT_EQ(api_->Get("/policies?productId=" + pid, owner_).root().Size(), 2u);
}

TEST_F(DemoServer, APIKeySecretsAreShownOnceAndRevokedKeysStayListed) {
  Answer created = api_->Post("/api-keys", owner_, R"({"name":"Release pipeline"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string secret = created.text("key");
  const std::string prefix = created.text("prefix");
  // The full secret appears only in the creation answer; its first 12 characters are the prefix
  // kept for listing.
  EXPECT_TRUE(std::regex_match(secret, std::regex("tb_live_[A-Za-z0-9]{32}"))) << secret;
  EXPECT_EQ(prefix, secret.substr(0, 12));
  EXPECT_FALSE(created.root()["revokedAt"].Exists());
  const std::string id = created.text("id");

  // Finds this test's key by id, since the shared server also holds seeded keys and keys from
  // other tests.
  auto findKey = [&](const Answer& list) -> std::optional<json::Value> {
    for (size_t i = 0; i < list.root().Size(); ++i) {
      if (list.root().At(i)["id"].AsString() == id) return list.root().At(i);
    }
    return std::nullopt;
  };
  Answer list = api_->Get("/api-keys", owner_);
  // Neither the secret nor any key field appears in the list.
  EXPECT_EQ(list.body.find(secret), std::string::npos);
  for (size_t i = 0; i < list.root().Size(); ++i) EXPECT_FALSE(list.root().At(i)["key"].Exists());
  ASSERT_TRUE(findKey(list).has_value());
  EXPECT_FALSE((*findKey(list))["revokedAt"].Exists());

  // Revoking answers 204 with no body and keeps the key listed with a revocation time; revoking
  // again is a conflict.
  Answer revoked = api_->Call("DELETE", "/api/v1/api-keys/" + id, owner_);
  EXPECT_EQ(revoked.status, 204);
  EXPECT_TRUE(revoked.body.empty());
  Answer after = api_->Get("/api-keys", owner_);
  ASSERT_TRUE(findKey(after).has_value());
  EXPECT_TRUE((*findKey(after))["revokedAt"].IsString());
  EXPECT_EQ(after.body.find(secret), std::string::npos);

  ExpectFailure(api_->Call("DELETE", "/api/v1/api-keys/" + id, owner_), 409);
  ExpectFailure(api_->Call("DELETE", "/api/v1/api-keys/unknown", owner_), 404);
  ExpectFailure(api_->Post("/api-keys", owner_, R"({"name":""})"), 422);
}

TEST_F(DemoServer, StatsCountWhatIsThere) {
  // Counts the entries a list route returns, to compare with the totals in the stats.
  auto count = [&](const std::string& path) {
    return int64_t(api_->Get(path, owner_).root().Size());
  };
  auto licensing = [&] { return api_->Get("/stats/licensing", owner_); };
  Answer before = licensing();
  ASSERT_EQ(before.status, 200);
  EXPECT_EQ(before.root()["products"].AsInt64(), count("/products"));
  EXPECT_EQ(before.root()["policies"].AsInt64(), count("/policies"));
  EXPECT_EQ(before.root()["licenses"].AsInt64(), count("/licenses"));
  EXPECT_EQ(before.root()["activeLicenses"].AsInt64(), count("/licenses?status=ACTIVE"));

  // Issuing one licence raises both the total and the active count by exactly one.
  ASSERT_EQ(issue("Pro").status, 201);
  Answer after = licensing();
  EXPECT_EQ(after.root()["licenses"].AsInt64(), *before.root()["licenses"].AsInt64() + 1);
  EXPECT_EQ(after.root()["activeLicenses"].AsInt64(),
            *before.root()["activeLicenses"].AsInt64() + 1);

  // Freeing a machine takes it out of the active count once.
  Answer v = api_->Get("/stats/validation", owner_);
  // The seed leaves active machines and some validations counted for today.
  ASSERT_EQ(v.status, 200);
  EXPECT_GT(v.root()["activeMachines"].AsInt64().value_or(0), 0);
  EXPECT_GT(v.root()["validationsToday"].AsInt64().value_or(0), 0);
  EXPECT_TRUE(v.root()["activationsToday"].IsNumber());
  Answer all = api_->Get("/licenses", owner_);
  std::string machineId;
  // Takes the first active machine of any licence, stopping as soon as one is found.
  for (size_t i = 0; i < all.root().Size() && machineId.empty(); ++i) {
    Answer ms = api_->Get(
        "/activations?licenseId=" + std::string(*all.root().At(i)["id"].AsString()), owner_);
    for (size_t j = 0; j < ms.root().Size() && machineId.empty(); ++j) {
      if (ms.root().At(j)["active"].AsBool() == true) machineId = *ms.root().At(j)["id"].AsString();
    }
  }
  ASSERT_FALSE(machineId.empty());
  Answer freed = api_->Post("/activations/" + machineId + "/deactivate", owner_);
  ASSERT_EQ(freed.status, 200) << freed.body;
  EXPECT_EQ(freed.root()["active"].AsBool(), false);
  EXPECT_TRUE(freed.root()["deactivatedAt"].IsString());
  // A machine already freed cannot be freed again, and the active count fell by just one.
  ExpectFailure(api_->Post("/activations/" + machineId + "/deactivate", owner_), 409);
  EXPECT_EQ(api_->Get("/stats/validation", owner_).root()["activeMachines"].AsInt64(),
            *v.root()["activeMachines"].AsInt64() - 1);

  Answer health = api_->Get("/system/health", owner_);
  ASSERT_GE(health.root().Size(), 3u);
  bool down = false;
  for (size_t i = 0; i < health.root().Size(); ++i) {
    EXPECT_FALSE(health.root().At(i)["name"].AsString().value_or("").empty());
    EXPECT_TRUE(health.root().At(i)["latencyMs"].IsNumber());
    // Any status other than UP counts as down.
    down |= health.root().At(i)["status"].AsString() != "UP";
  }
  EXPECT_TRUE(down) << "the demo health list has a component that is not UP";
}

TEST_F(DemoServer, InjectedFaultsAnswerInPlaceOfTheService) {
  auto fault = [&](const std::string& body) {
    // Control routes take no token and answer 204 when a fault is added.
    EXPECT_EQ(api_->Call("POST", "/_control/faults", "", body).status, 204) << body;
  };
  // A fault with times answers in place of the route that many times, then the route works again.
  fault(R"({"path":"/api/v1/products","status":503,"body":"{\"title\":\"down\"}","times":2})");
  for (int i = 0; i < 2; ++i) {
    Answer a = api_->Get("/products", owner_);
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.text("title"), "down");
  }
  EXPECT_EQ(api_->Get("/products", owner_).status, 200) << "times ran out";

  // A fault for one method leaves the others alone; a query does not stop a match.
  fault(R"({"method":"POST","path":"/api/v1/licenses","status":429,"times":-1})");
  // times -1 keeps the fault until the faults are cleared; a GET to the same path and a path with
  // a query are unaffected or matched as the comment above says.
  EXPECT_EQ(api_->Get("/licenses?status=ACTIVE", owner_).status, 200);
  EXPECT_EQ(issue("Pro").status, 429);
  EXPECT_EQ(issue("Pro").status, 429);
  EXPECT_EQ(api_->Call("DELETE", "/_control/faults").status, 204);
  EXPECT_EQ(issue("Pro").status, 201);

  // A fault may set its own content type, so it can serve a body that is not JSON.
  fault(
      R"({"path":"/api/v1/org","status":200,"body":"<html>hi</html>","contentType":"text/html"})");
  EXPECT_EQ(api_->Get("/org", owner_).body, "<html>hi</html>");
  api_->Call("DELETE", "/_control/faults");

  // A delay far beyond the client's patience: the client gives up, the server answers later.
  fault(R"({"path":"/api/v1/system/health","delayMs":1500,"times":1})");
  // A 200 ms read timeout against a 1500 ms delay: the client gives up and sees status 0. The
  // fault ran once, so a new client gets a normal answer.
  api_->SetReadTimeout(200);
  EXPECT_EQ(api_->Get("/system/health", owner_).status, 0);
  API fresh(server_->port());
  EXPECT_EQ(fresh.Get("/system/health", owner_).status, 200);

  // A fault without a path is refused with 400.
  EXPECT_EQ(api_->Call("POST", "/_control/faults", "", R"({"status":503})").status, 400);
}

TEST_F(DemoServer, RequestLogShowsWhatClientsSent) {
  // Clears the log first, since the shared server has logged every earlier request of the suite.
  EXPECT_EQ(api_->Call("DELETE", "/_control/requests").status, 204);
  api_->Get("/licenses?productId=abc&status=ACTIVE", owner_);
  api_->Post("/auth/login", "", R"({"email":"x@y.test","password":"p"})");
  api_->Call("DELETE", "/api/v1/api-keys/some%2Fid", owner_);
  Answer log = api_->Call("GET", "/_control/requests");
  ASSERT_EQ(log.status, 200);
  // Only the three API requests are listed, in the order they were sent.
  ASSERT_EQ(log.root().Size(), 3u) << log.body;
  const json::Value first = log.root().At(0), second = log.root().At(1), third = log.root().At(2);
  EXPECT_EQ(first["method"].AsString(), "GET");
  EXPECT_EQ(first["path"].AsString(), "/api/v1/licenses?productId=abc&status=ACTIVE");
  // The path keeps its query, and the query is also logged on its own.
  EXPECT_EQ(first["query"].AsString(), "productId=abc&status=ACTIVE");
  // The log records whether an Authorization header came, not its value.
  EXPECT_EQ(first["authorization"].AsBool(), true);
  EXPECT_EQ(second["method"].AsString(), "POST");
  EXPECT_EQ(second["body"].AsString(), R"({"email":"x@y.test","password":"p"})");
  EXPECT_EQ(second["authorization"].AsBool(), false);
  // The encoded slash is logged as sent, not decoded.
  EXPECT_EQ(third["path"].AsString(), "/api/v1/api-keys/some%2Fid");
  EXPECT_EQ(log.body.find(owner_), std::string::npos) << "tokens never reach the log";

  EXPECT_EQ(api_->Call("DELETE", "/_control/requests").status, 204);
  // Clearing leaves an empty log.
  EXPECT_EQ(api_->Call("GET", "/_control/requests").root().Size(), 0u);
}

// ---- other start-up settings ----

TEST(DevServerStartup, PlainServerHasNoDataNoControlAndStopsOnSignal) {
  // Without --seed no users exist, and without --test-control the control routes are 404.
  Server server({"--port", "0"});
  ASSERT_GT(server.port(), 0) << server.firstLine();
  API api(server.port());
  ExpectFailure(
      api.Post("/auth/login", "", R"({"email":"owner@acme.test","password":"tallybrook-demo"})"),
      401);
  EXPECT_EQ(api.Call("GET", "/_control/requests").status, 404);
  EXPECT_EQ(api.Call("POST", "/_control/faults", "", R"({"path":"/x","status":500})").status, 404);
  EXPECT_EQ(api.Get("/nowhere").status, 404);

  // SIGTERM ends the process normally with exit status 0.
  kill(server.pid(), SIGTERM);
  ASSERT_TRUE(server.Wait());
  EXPECT_TRUE(WIFEXITED(server.status()));
  EXPECT_EQ(WEXITSTATUS(server.status()), 0);
}

TEST(DevServerStartup, DemoBannerNamesUsersAndPassword) {
  Server server({"--port", "0", "--seed", "demo", "--password", "another-secret"});
  ASSERT_GT(server.port(), 0) << server.firstLine();
  API api(server.port());
  EXPECT_FALSE(api.Login("viewer@acme.test", "another-secret").empty());
  // The flag replaces the default demo password, which no longer signs in.
  EXPECT_TRUE(api.Login("viewer@acme.test", kPassword).empty());
  kill(server.pid(), SIGTERM);
  ASSERT_TRUE(server.Wait());
  // With the server gone, the rest of stdout after the address line holds the banner.
  const std::string banner = server.RestOfOutput();
  for (const char* part : {"owner@acme.test", "viewer@acme.test", "another-secret"}) {
    EXPECT_NE(banner.find(part), std::string::npos) << banner;
  }
}

TEST(DevServerStartup, RefusesBadFlags) {
  // Each of these flag sets is refused at start: the process exits non-zero without printing an
  // address, so port stays 0.
  for (std::vector<std::string> flags : {std::vector<std::string>{"--port", "x"},
                                         {"--token-ttl", "soon"},
                                         {"--licenses", "5"},
                                         {"--seed", "other"},
                                         {"--frobnicate"}}) {
    Server server(flags);
    EXPECT_EQ(server.port(), 0);
    ASSERT_TRUE(server.Wait());
    EXPECT_TRUE(WIFEXITED(server.status()));
    EXPECT_NE(WEXITSTATUS(server.status()), 0) << flags[0];
  }
}

TEST(DevServerStartup, TokensExpireAfterTheirLifetime) {
  // A 2 s token lifetime: after 2.2 s the token is refused as expired, while a new sign-in works.
  Server server({"--port", "0", "--seed", "demo", "--token-ttl", "2s"});
  ASSERT_GT(server.port(), 0) << server.firstLine();
  API api(server.port());
  const std::string token = api.Login("owner@acme.test");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(api.Get("/auth/me", token).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  ExpectFailure(api.Get("/auth/me", token), 401, "expired");
  EXPECT_EQ(api.Get("/auth/me", api.Login("owner@acme.test")).status, 200);
}

TEST(DevServerStartup, GeneratedLicencesForLoadTests) {
  // 10000 generated licences come on top of the 12 seeded ones.
  Server server({"--port", "0", "--seed", "demo", "--licenses", "10000"});
  ASSERT_GT(server.port(), 0) << server.firstLine();
  API api(server.port());
  const std::string token = api.Login("owner@acme.test");
  Answer all = api.Get("/licenses", token);
  ASSERT_EQ(all.status, 200);
  ASSERT_EQ(all.root().Size(), 10012u);
  std::set<std::string> keys, statuses;
  for (size_t i = 0; i < all.root().Size(); ++i) {
    keys.insert(std::string(all.root().At(i)["key"].AsString().value_or("")));
    statuses.insert(std::string(all.root().At(i)["status"].AsString().value_or("")));
  }
  // Every key is different, and generated licences cover all four statuses.
  EXPECT_EQ(keys.size(), 10012u) << "keys are unique";
  EXPECT_EQ(statuses, (std::set<std::string>{"ACTIVE", "SUSPENDED", "REVOKED", "EXPIRED"}));
  EXPECT_EQ(api.Get("/stats/licensing", token).root()["licenses"].AsInt64(), 10012);

  // The long list goes out as it is to a client that accepts gzip; a short answer is compressed.
  httplib::Client raw("127.0.0.1", server.port());
  const httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept-Encoding", "gzip"}};
  auto list = raw.Get("/api/v1/licenses", headers);
  ASSERT_TRUE(list);
  // The long list carries no Content-Encoding and equals the body the plain client got.
  EXPECT_FALSE(list->has_header("Content-Encoding"));
  EXPECT_EQ(list->body, all.body);
  auto products = raw.Get("/api/v1/products", headers);
  ASSERT_TRUE(products);
  // The short products answer does come gzip-encoded to the same client.
  EXPECT_EQ(products->get_header_value("Content-Encoding"), "gzip");
}

// Answers kept for benchmarks still follow every change, still check the token, are kept per
// user, and go out uncompressed even to a client that accepts gzip.
TEST(DevServerStartup, PreparedAnswersFollowChanges) {
  Server server({"--port", "0", "--seed", "demo", "--prepared"});
  ASSERT_GT(server.port(), 0) << server.firstLine();
  API api(server.port());
  const std::string owner = api.Login("owner@acme.test");
  const std::string viewer = api.Login("viewer@acme.test");
  Answer before = api.Get("/licenses", owner);
  ASSERT_EQ(before.status, 200);
  // A repeated read gives the same body, and a missing token is still refused.
  EXPECT_EQ(api.Get("/licenses", owner).body, before.body);
  EXPECT_EQ(api.Get("/licenses", "").status, 401);
  EXPECT_EQ(api.Get("/licenses", viewer).body, before.body) << "the same organization";
  ASSERT_NE(api.Get("/products", viewer).body, before.body) << "kept by path";

  // A new licence changes the prepared answer for the list.
  const std::string policy(api.Get("/policies", owner).root().At(0)["id"].AsString().value_or(""));
  Answer issued = api.Post("/licenses", owner,
                           R"({"policyId":")" + policy + R"(","customerEmail":"new@example.com"})");
  ASSERT_EQ(issued.status, 201) << issued.body;
  Answer after = api.Get("/licenses", owner);
  // After the change, the list includes the new licence.
  EXPECT_EQ(after.root().Size(), before.root().Size() + 1);

  httplib::Client raw("127.0.0.1", server.port());
  auto r = raw.Get("/api/v1/licenses",
                   {{"Authorization", "Bearer " + owner}, {"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(r);
  // The prepared list goes out uncompressed and equal to the latest body.
  EXPECT_FALSE(r->has_header("Content-Encoding"));
  EXPECT_EQ(r->body, after.body);
}

}  // namespace
