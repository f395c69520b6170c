// The commands that manage saved sessions, run as the built binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/json.h"
#include "base/time.h"
#include "config/config.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::Finished;
using testing::PtyProcess;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

// This account is saved beside the owner's but gets a literal token string, not one from
// server->Token. Tests use it as a second organization that never reaches the dev server.
constexpr const char* kOther = "sam@brook.test";  // saved on the same server, never signed in

class AccountE2E : public ::testing::Test {
 protected:
  // One dev server is shared by the whole suite and kept as a static pointer. Each test therefore
  // clears its request log instead of starting a new server.
  static void SetUpTestSuite() { server = &testing::SharedDevServer(); }

  void SetUp() override {
    // Each test gets its own TempDir, so the config lives at a fresh path. It sits under a tb/
    // subdirectory that does not exist until something creates it.
    configPath = dir.File("tb/config.json");
    // Clearing here means every Requests() check counts only what the current test caused.
    // Requests from earlier tests on the shared server are left out.
    server->ClearRequests();
  }

  // An account on the dev server; owner and viewer get real sessions.
  config::Account account(const std::string& email, const std::string& org = "Acme Tools",
                          const std::string& role = "Owner") const {
    config::Account a;
    a.Server = server->URL();
    a.Email = email;
    a.OrgName = org;
    a.Role = role;
    a.Plan = "Growth";
    // Only kOther takes the literal token. The owner and viewer call server->Token, which gives
    // them sessions the dev server will accept.
    a.Token = email == kOther ? "not-a-real-token" : server->Token(email);
    a.ExpiresAt = config::TokenExpiry(a.Token);
    // When TokenExpiry yields a zero time, the expiry falls back to five hours from now. The
    // switch listing relies on this: it expects "5h left" for sam but "24h left" for the owner's
    // server-issued token.
    if (a.ExpiresAt.IsZero()) a.ExpiresAt = base::Time::Now().Add(std::chrono::hours(5));
    return a;
  }

  // Writes the accounts in order, with the one at index current (or none) current.
  void write(const std::vector<config::Account>& accounts, int current) const {
    // The config path is passed through a MapEnv, so the library resolves the same file the binary
    // will read.
    base::MapEnv env({{"TALLYBROOK_CONFIG", configPath}});
    auto cfg = config::Load(env);
    ASSERT_TRUE(cfg.ok());
    // Upsert is applied in list order, so the saved order matches the vector. Later checks of
    // emails() and the JSON output depend on that order.
    for (const auto& a : accounts) cfg->Upsert(a);
    // A negative index leaves Current empty. Any other value must be a valid index into accounts,
    // because it is used unchecked to take that account's ID().
    cfg->Current = current < 0 ? "" : accounts[static_cast<size_t>(current)].ID();
    ASSERT_TRUE(cfg->Save().ok());
    server->ClearRequests();  // the sessions made for the file are not what a test checks
  }

  // Owner first, then the other organization, which is current.
  void writeTwo() const {
    // Index 1 makes Brook Labs current. Logout with no argument therefore removes sam, and the
    // owner becomes the one left.
    write({account(DevServer::kOwner), account(kOther, "Brook Labs", "Admin")}, 1);
  }

  Finished run(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) const {
    // emplace does not replace an existing key. A caller-supplied TALLYBROOK_CONFIG would win, and
    // otherwise the test's config path is added.
    extra.emplace("TALLYBROOK_CONFIG", configPath);
    return RunProgram(TALLYBROOK_BIN, {.args = std::move(args), .env = std::move(extra)});
  }

  std::string host() const { return config::Host(server->URL()); }
  std::string id(const std::string& email) const { return email + " @ " + host(); }

  config::Config load() const {
    base::MapEnv env({{"TALLYBROOK_CONFIG", configPath}});
    auto cfg = config::Load(env);
    // A failed load records a test failure but returns an empty Config. Callers can then keep
    // comparing fields instead of crashing on a bad result.
    EXPECT_TRUE(cfg.ok());
    return cfg.ok() ? std::move(*cfg) : config::Config();
  }

  // Returns the saved e-mails in file order, so tests can check both which accounts remain and
  // their order.
  std::vector<std::string> emails() const {
    std::vector<std::string> out;
    for (const auto& a : load().Accounts) out.push_back(a.Email);
    return out;
  }

  static const DevServer* server;
  TempDir dir;
  std::string configPath;
};
// The pointer is set once per suite in SetUpTestSuite, before any SetUp runs.
const DevServer* AccountE2E::server = nullptr;

// ---- logout ----

TEST_F(AccountE2E, LogoutForgetsOneAccount) {
  // Each case starts from writeTwo, so the initial state is the owner plus Brook Labs, with Brook
  // Labs current.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> left;
    // An empty value means the test expects Current to be saved as an empty string.
    std::string current;  // e-mail of the current account afterwards, or empty
  };
  const std::string owner = "✓ Signed out of Acme Tools (owner@acme.test)\n";
  const Case cases[] = {
      {"a saved account that is not current",
       {"logout", "owner@acme.test"},
       owner,
       {kOther},
       kOther},
      {"organization name in other letter case",
       {"logout", "  acme TOOLS "},
       owner,
       {kOther},
       kOther},
      {"the --account flag", {"logout", "--account", DevServer::kOwner}, owner, {kOther}, kOther},
      {"the current account passes to the first left",
       {"logout"},
       "✓ Signed out of Brook Labs (sam@brook.test)\n› Now using Acme Tools (owner@acme.test)\n",
       {DevServer::kOwner},
       DevServer::kOwner},
      {"an argument beats --account",
       {"logout", kOther, "--account", DevServer::kOwner},
       "✓ Signed out of Brook Labs (sam@brook.test)\n› Now using Acme Tools (owner@acme.test)\n",
       {DevServer::kOwner},
       DevServer::kOwner},
  };
  // writeTwo runs again for every case, so the cases do not inherit each other's removals.
  for (const auto& c : cases) {
    writeTwo();
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(emails(), c.left) << c.name;
    EXPECT_EQ(load().Current, c.current.empty() ? "" : id(c.current)) << c.name;
  }
  // Each writeTwo clears the request log. This check sees what the runs made after the last
  // rewrite, and the expected result is no requests at all.
  EXPECT_TRUE(server->Requests().empty()) << "signing out is purely local";
}

TEST_F(AccountE2E, LogoutOfTheOnlyAccountLeavesNobodyCurrent) {
  // Index 0 makes the single owner account current before it is signed out.
  write({account(DevServer::kOwner)}, 0);
  auto r = run({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "✓ Signed out of Acme Tools (owner@acme.test)\n");
  EXPECT_TRUE(emails().empty());
  EXPECT_EQ(load().Current, "");
  // A one-account logout still writes an empty accounts array. Contrast logout --all below, which
  // leaves accounts null and drops current.
  EXPECT_NE(ReadFile(configPath).find("\"accounts\": []"), std::string::npos)
      << ReadFile(configPath);
}

TEST_F(AccountE2E, LogoutWhenNotSignedInIsOnlyANote) {
  struct Case {
    std::string name;
    bool config;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no config file", false, {"logout"}},
      {"no config file, with an argument", false, {"logout", "owner@acme.test"}},
      {"nobody current", true, {"logout"}},
      {"argument matching nothing", true, {"logout", "nobody@else.test"}},
  };
  for (const auto& c : cases) {
    // The file is removed each round, so the first two cases really have no config. The others get
    // a file rebuilt from scratch.
    std::filesystem::remove(configPath);
    // Passing -1 saves Brook Labs with nobody current. Both config cases then have no current
    // account, and "argument matching nothing" names an e-mail that is not saved.
    if (c.config) write({account(kOther, "Brook Labs")}, -1);
    // The snapshot is taken so the test can show the no-op logout did not rewrite the file.
    const std::string before = c.config ? ReadFile(configPath) : "";
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.name;
    // Every case prints the same note on stdout with exit status 0. The not-signed-in state is not
    // treated as an error.
    EXPECT_EQ(r.out, "› You're not signed in.\n") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    if (c.config) {
      EXPECT_EQ(ReadFile(configPath), before) << c.name;
    }
  }
}

TEST_F(AccountE2E, LogoutAllClearsEverything) {
  struct Case {
    std::string name;
    bool config;
    std::string out;
  };
  const Case cases[] = {
      {"two saved accounts", true, "✓ Signed out of 2 account(s) on this computer.\n"},
      {"no config file yet", false, "✓ Signed out of 0 account(s) on this computer.\n"},
  };
  for (const auto& c : cases) {
    // Removing the file first lets the second case show that --all creates a config even when none
    // existed.
    std::filesystem::remove(configPath);
    if (c.config) writeTwo();
    auto r = run({"logout", "--all"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    // In both cases, including the one with no prior file, the file must exist after --all.
    ASSERT_TRUE(std::filesystem::exists(configPath)) << c.name;
    auto doc = base::json::Parse(ReadFile(configPath));
    ASSERT_TRUE(doc.ok()) << c.name;
    // After --all the saved file has a null accounts value and no current key at all.
    EXPECT_TRUE(doc->Root()["accounts"].IsNull()) << ReadFile(configPath);
    EXPECT_FALSE(doc->Root()["current"].Exists()) << ReadFile(configPath);
    struct stat st {};
    ASSERT_EQ(::stat(configPath.c_str(), &st), 0);
    // Only the permission bits are compared. The file must be readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(AccountE2E, LogoutTakesAtMostOneArgument) {
  writeTwo();
  auto r = run({"logout", "a", "b"});
  // Two arguments are rejected with status 1 before anything is removed, as the unchanged count of
  // two shows.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ Accepts at most 1 arg(s), received 2\n");
  EXPECT_EQ(emails().size(), 2u);
}

// ---- whoami ----

TEST_F(AccountE2E, WhoamiRefreshesTheSavedProfile) {
  // The stale profile has a wrong organization, role and plan. Whoami must replace them with what
  // the server reports while keeping the session itself.
  config::Account stale = account(DevServer::kOwner, "Old Name", "Viewer");
  stale.Plan = "Free";
  write({stale, account(kOther, "Brook Labs")}, 0);
  // whoami and status run the same command, and each run makes one request to the server.
  for (const char* name : {"whoami", "status"}) {
    auto r = run({name});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    // Checking for the corner character at offset 0 proves the output begins with the top of the
    // box.
    EXPECT_EQ(r.out.rfind("╭", 0), 0u) << r.out;
    for (const std::string& line :
         {std::string("│  Organization  Acme Tools"),
          std::string("│  Signed in as  owner@acme.test · Owner"),
          std::string("│  Plan          Growth"), "│  Server        " + host(),
          std::string("│  Session       24h left")}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    // The text after the last bottom-right corner must be exactly the note about other accounts.
    // The +3 skips that character's three bytes in UTF-8.
    EXPECT_EQ(r.out.substr(r.out.rfind("╯") + 3),
              "\n  1 other saved account(s): tallybrook switch\n");
  }
  const auto cfg = load();
  ASSERT_EQ(cfg.Accounts.size(), 2u);
  EXPECT_EQ(cfg.Accounts[0].OrgName, "Acme Tools");
  EXPECT_EQ(cfg.Accounts[0].Role, "Owner");
  EXPECT_EQ(cfg.Accounts[0].Plan, "Growth");
  // Token and expiry are kept as they were. Only the profile fields come from the server.
  EXPECT_EQ(cfg.Accounts[0].Token, stale.Token);
  EXPECT_EQ(cfg.Accounts[0].ExpiresAt, stale.ExpiresAt);
  EXPECT_EQ(cfg.Accounts[1].OrgName, "Brook Labs") << "other accounts are untouched";
  EXPECT_EQ(cfg.Current, id(DevServer::kOwner));
  auto requests = server->Requests();
  // The two runs make exactly two requests. The first goes to the profile endpoint with an
  // Authorization header.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/v1/auth/me");
  EXPECT_TRUE(requests[0].authorization);
}

TEST_F(AccountE2E, WhoamiRefreshingDuringASignInKeepsTheNewAccount) {
  // One saved owner is current. The later sign-in adds the viewer and makes it current, while
  // whoami holds an older copy of the file in memory.
  write({account(DevServer::kOwner)}, 0);
  // whoami has loaded the file and waits for the server while a sign-in saves another account.
  server->Fault("GET", "/api/v1/auth/me", 0, "", 1500);
  Finished whoami;
  std::thread slow([this, &whoami] { whoami = run({"whoami"}); });
  // The pause lets whoami start and load the file before the sign-in begins, so the two processes
  // overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto login = RunProgram(TALLYBROOK_BIN, {.args = {"login", "--email", DevServer::kViewer,
                                                    "--password-stdin", "--server", server->URL()},
                                           .env = {{"TALLYBROOK_CONFIG", configPath}},
                                           .stdinText = std::string(DevServer::kPassword)});
  // The sign-in finishes first. Joining waits for the delayed whoami, whose refresh must then
  // merge with the file the sign-in saved.
  slow.join();
  // Faults are cleared before any assertion can stop the test, so the shared server is not left
  // slow for later tests.
  server->ClearFaults();
  ASSERT_EQ(login.status, 0) << login.err;
  ASSERT_EQ(whoami.status, 0) << whoami.err;
  // Both accounts must remain, in order. A whoami save based on its stale copy would have dropped
  // the viewer.
  EXPECT_EQ(emails(), (std::vector<std::string>{DevServer::kOwner, DevServer::kViewer}));
  EXPECT_EQ(load().Current, id(DevServer::kViewer)) << "the sign-in's choice of current stays";
}

// A profile that did not change is not written again, and another process's lock is never
// waited for: the refresh is skipped, in silence, until a run that finds the file free.
TEST_F(AccountE2E, WhoamiSavesOnlyAChangedProfileAndNeverWaitsForTheLock) {
  // Comparing the inode as well as the content shows the file was not replaced by a new one, not
  // merely that its bytes match.
  auto inode = [this] {
    struct stat st {};
    EXPECT_EQ(::stat(configPath.c_str(), &st), 0);
    return st.st_ino;
  };
  write({account(DevServer::kOwner)}, 0);
  // This run saves once. The second run then sees a profile identical to what is saved.
  ASSERT_EQ(run({"whoami"}).status, 0);  // learns the organization's id
  const auto saved = inode();
  const std::string text = ReadFile(configPath);
  auto again = run({"whoami"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(inode(), saved) << "the same profile is not written again";
  EXPECT_EQ(ReadFile(configPath), text);

  write({account(DevServer::kOwner, "Old Name", "Viewer")}, 0);
  const std::string stale = ReadFile(configPath);
  // The lock file is opened without O_CREAT, so it must already exist from the saves above. The
  // assert fails if it does not.
  const int held = ::open((configPath + ".lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // The test process holds the exclusive lock for the whole whoami run, which must finish without
  // blocking on it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto busy = run({"whoami"});
  ::close(held);
  ASSERT_EQ(busy.status, 0) << busy.err;
  EXPECT_EQ(busy.err, "");
  // The box still shows the server's fresh organization even though nothing could be saved.
  EXPECT_NE(busy.out.find("│  Organization  Acme Tools"), std::string::npos) << busy.out;
  EXPECT_EQ(ReadFile(configPath), stale) << "the refresh waits for a later run";
  // With the lock released, this run finds the file free and saves the refreshed organization
  // name.
  ASSERT_EQ(run({"whoami"}).status, 0);
  EXPECT_EQ(load().Accounts[0].OrgName, "Acme Tools");
}

TEST_F(AccountE2E, WhoamiJSONPrintsTheUserAndRefreshesNothing) {
  // The viewer is saved with a stale organization, so a refresh would change the file if --json
  // performed one.
  write({account(DevServer::kViewer, "Old Name", "Viewer")}, 0);
  const std::string before = ReadFile(configPath);
  auto r = run({"whoami", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["email"].AsString(), DevServer::kViewer);
  EXPECT_EQ(doc->Root()["tenantName"].AsString(), "Acme Tools");
  // The JSON comes from the server's view of the user, and the viewer is not the owner.
  EXPECT_EQ(doc->Root()["owner"].AsBool(), false);
  EXPECT_EQ(ReadFile(configPath), before);
}

TEST_F(AccountE2E, WhoamiWithTheEnvironmentToken) {
  // The config path points into a directory that does not exist, and the run must not create it.
  const std::string missing = dir.File("none/config.json");
  auto r =
      RunProgram(TALLYBROOK_BIN, {.args = {"whoami", "--account", "ignored"},
                                  .env = {{"TALLYBROOK_CONFIG", missing},
                                          {"TALLYBROOK_TOKEN", server->Token(DevServer::kViewer)},
                                          {"TALLYBROOK_SERVER", " " + server->URL() + "/"}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("│  Signed in as  viewer@acme.test · Viewer"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("│  Server        " + host()), std::string::npos) << r.out;
  // No expiry is known for an environment token, so the session line reads "unknown".
  EXPECT_NE(r.out.find("│  Session       unknown"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("other saved account"), std::string::npos);
  // With no saved accounts, the output ends at the box's last line: the three-byte corner
  // character plus a newline.
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "╯\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(AccountE2E, WhoamiRefusesAnExpiredSessionBeforeAnyRequest) {
  config::Account old = account(DevServer::kOwner);
  // An expiry an hour in the past makes the saved session expired before whoami contacts anything.
  old.ExpiresAt = base::Time::Now().Add(-std::chrono::hours(1));
  write({old}, 0);
  auto r = run({"whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "✗ Your session for owner@acme.test expired. Run `tallybrook login` to sign in again\n");
  EXPECT_EQ(r.out, "");
  // No request is logged, so the expiry check runs before any network call.
  EXPECT_TRUE(server->Requests().empty());
}

// ---- switch ----

TEST_F(AccountE2E, SwitchWithoutATerminalListsAndChangesNothing) {
  const std::string h = host();
  struct Case {
    std::string name;
    bool two;
  };
  // The two cases need separate setups. Two accounts come from writeTwo, and one account needs a
  // fresh file with only the owner.
  for (const Case& c : {Case{"two accounts", true}, Case{"one account", false}}) {
    if (c.two) {
      writeTwo();
    } else {
      std::filesystem::remove(configPath);
      write({account(DevServer::kOwner)}, 0);
    }
    const std::string before = ReadFile(configPath);
    // RunProgram gives the binary no terminal, so switch prints a table instead of a picker.
    auto r = run({"switch"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    std::vector<std::string> lines;
    // Splits stdout on each newline into lines without the newline characters.
    for (size_t at = 0; at < r.out.size();) {
      const size_t nl = r.out.find('\n', at);
      lines.push_back(r.out.substr(at, nl - at));
      at = nl + 1;
    }
    // The expected count is one header line plus one row per saved account.
    ASSERT_EQ(lines.size(), c.two ? 3u : 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("    ORGANIZATION   EMAIL", 0), 0u) << r.out;
    EXPECT_NE(lines[0].find("ROLE"), std::string::npos);
    EXPECT_NE(lines[0].find("SERVER"), std::string::npos);
    EXPECT_NE(lines[0].find("SESSION"), std::string::npos);
    if (c.two) {
      EXPECT_EQ(lines[1].rfind("    Acme Tools     owner@acme.test   Owner   " + h, 0), 0u)
          << r.out;
      // "●" marks the current account's row, and the other rows start with spaces. Here Brook Labs
      // is current.
      EXPECT_EQ(lines[2].rfind("●   Brook Labs     sam@brook.test    Admin   " + h, 0), 0u)
          << r.out;
      EXPECT_NE(lines[2].find("5h left"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(lines[1].rfind("●   Acme Tools     owner@acme.test   Owner   " + h, 0), 0u)
          << r.out;
      EXPECT_NE(lines[1].find("24h left"), std::string::npos) << r.out;
    }
    // The listing must not rewrite the file.
    EXPECT_EQ(ReadFile(configPath), before) << c.name;
  }
}

TEST_F(AccountE2E, SwitchByArgument) {
  config::Account expired = account(kOther, "Brook Labs", "Admin");
  // Five minutes in the past makes this saved session expired while still allowed to be chosen.
  expired.ExpiresAt = base::Time::Now().Add(-std::chrono::minutes(5));
  struct Case {
    std::string name;
    std::string arg;
    std::string out;
    std::string current;
  };
  const Case cases[] = {
      {"by e-mail", " VIEWER@acme.test",
       "✓ Now using Acme Tools (viewer@acme.test · " + host() + ")\n", DevServer::kViewer},
      {"to an expired session, by organization", "brook labs",
       "✓ Now using Brook Labs (sam@brook.test · " + host() +
           ")\n! That session expired. Run `tallybrook login` to sign in again.\n",
       kOther},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same three accounts with the owner current, so each switch starts
    // from the same state.
    write(
        {account(DevServer::kOwner), account(DevServer::kViewer, "Acme Tools", "Viewer"), expired},
        0);
    auto r = run({"switch", c.arg});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(load().Current, id(c.current)) << c.name;
    // Switching only changes Current. All three accounts stay saved.
    EXPECT_EQ(emails().size(), 3u);
  }
  // The expired account is now current: signed-in commands report it before sending anything.
  auto who = run({"whoami"});
  // After the last case sam is current. whoami fails on the expired session with status 1 and
  // sends nothing.
  EXPECT_EQ(who.status, 1);
  EXPECT_EQ(who.err.rfind("✗ Your session for sam@brook.test expired.", 0), 0u) << who.err;
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(AccountE2E, SwitchJSONListsAccountsWithoutTokens) {
  writeTwo();
  const auto cfg = load();
  const std::string before = ReadFile(configPath);
  // accounts is an alias of switch. With --json it lists the accounts without switching.
  auto r = run({"accounts", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  std::vector<std::string> top;
  for (const auto& [k, v] : doc->Root().Members()) top.emplace_back(k);
  // The top-level object holds exactly these two keys in this order.
  EXPECT_EQ(top, (std::vector<std::string>{"accounts", "current"}));
  EXPECT_EQ(doc->Root()["current"].AsString(), id(kOther));
  const auto list = doc->Root()["accounts"];
  ASSERT_EQ(list.Size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto item = list.At(i);
    std::vector<std::string> keys;
    for (const auto& [k, v] : item.Members()) keys.emplace_back(k);
    // Each item has exactly these seven keys in this order, and none of them is a token.
    EXPECT_EQ(keys, (std::vector<std::string>{"email", "expiresAt", "id", "organization", "plan",
                                              "role", "server"}));
    const auto& a = cfg.Accounts[i];
    EXPECT_EQ(item["id"].AsString(), a.ID());
    EXPECT_EQ(item["email"].AsString(), a.Email);
    EXPECT_EQ(item["organization"].AsString(), a.OrgName);
    EXPECT_EQ(item["role"].AsString(), a.Role);
    EXPECT_EQ(item["plan"].AsString(), a.Plan);
    EXPECT_EQ(item["server"].AsString(), a.Server);
    // expiresAt is the saved expiry formatted as RFC 3339.
    EXPECT_EQ(item["expiresAt"].AsString(), a.ExpiresAt.RFC3339());
    EXPECT_EQ(r.out.find(a.Token), std::string::npos) << "no token in the output";
  }
  // Not even the word "token" may appear anywhere in the output.
  EXPECT_EQ(r.out.find("token"), std::string::npos);
  EXPECT_EQ(ReadFile(configPath), before) << "nothing is switched";

  // Naming an account switches as without --json, and prints the account switched to.
  auto to = run({"switch", "owner@acme.test", "--json"});
  ASSERT_EQ(to.status, 0) << to.err;
  auto one = base::json::Parse(to.out);
  ASSERT_TRUE(one.ok()) << to.out;
  EXPECT_EQ(one->Root()["id"].AsString(), id(DevServer::kOwner));
  EXPECT_FALSE(one->Root()["token"].Exists());
  EXPECT_EQ(load().Current, id(DevServer::kOwner));
}

TEST_F(AccountE2E, LogoutWithJSONSignsOutAndNamesTheAccounts) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    size_t left;
  };
  const Case cases[] = {
      {{"logout", "--json"},
       "{\n  \"signedOut\": [\n    \"" + id(kOther) + "\"\n  ],\n  \"current\": \"" +
           id(DevServer::kOwner) + "\"\n}\n",
       1},
      {{"logout", "--all", "--json"},
       "{\n  \"signedOut\": [\n    \"" + id(DevServer::kOwner) + "\",\n    \"" + id(kOther) +
           "\"\n  ]\n}\n",
       0},
  };
  for (const auto& c : cases) {
    writeTwo();
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(load().Accounts.size(), c.left);
  }
  // After --all nothing is saved, so this run prints an empty list and still exits with 0.
  auto none = run({"logout", "--json"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "{\n  \"signedOut\": []\n}\n");
}

TEST_F(AccountE2E, SwitchFailures) {
  struct Case {
    std::string name;
    std::optional<std::string> config;  // written as the file; none: no file
    std::vector<std::string> args;
    std::string err;
  };
  // An empty err marks the invalid-file case, which is checked by a substring rather than an exact
  // message.
  const Case cases[] = {
      {"no file", std::nullopt, {"switch"}, "✗ No saved accounts yet. Run `tallybrook login`\n"},
      {"empty list",
       R"({"accounts": []})",
       {"switch", "x"},
       "✗ No saved accounts yet. Run `tallybrook login`\n"},
      {"no match", std::nullopt, {"switch", "nobody"}, "✗ No saved account matches \"nobody\"\n"},
      {"two arguments",
       std::nullopt,
       {"switch", "a", "b"},
       "✗ Accepts at most 1 arg(s), received 2\n"},
      {"invalid file", "{", {"switch"}, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(configPath);
    // These two cases need saved accounts. Their config is nullopt, so the file is written by
    // writeTwo and not by the raw text below.
    if (c.name == "no match" || c.name == "two arguments") writeTwo();
    if (c.config) {
      // The tb directory may not exist after the remove, and WriteFile is given a path inside it.
      std::filesystem::create_directories(dir.File("tb"));
      WriteFile(configPath, *c.config);
    }
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    if (c.err.empty()) {
      EXPECT_NE(r.err.find("is not valid JSON (delete it to start over)"), std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
    // Every failure keeps stdout empty.
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST_F(AccountE2E, SwitchPickerInATerminal) {
  write({account(DevServer::kOwner), account(DevServer::kViewer, "Acme Tools", "Viewer")}, 0);
  // A pseudo-terminal makes switch show the interactive picker instead of the table.
  PtyProcess p(TALLYBROOK_BIN, {"switch"}, {{"TALLYBROOK_CONFIG", configPath}, {"TERM", "xterm"}});
  ASSERT_TRUE(p.WaitFor("Switch to")) << p.Text();
  ASSERT_TRUE(p.WaitFor("viewer@acme.test · " + host())) << p.Text();
  // The ANSI down-arrow sequence moves the selection from the current owner to the viewer, and
  // carriage return confirms the choice.
  p.Write("\x1b[B");
  p.Write("\r");
  ASSERT_TRUE(p.WaitFor("Now using Acme Tools (viewer@acme.test")) << p.Text();
  EXPECT_EQ(p.Wait(), 0) << p.Text();
  EXPECT_EQ(load().Current, id(DevServer::kViewer));
}

TEST_F(AccountE2E, SwitchPickerCancelled) {
  writeTwo();
  const std::string before = ReadFile(configPath);
  PtyProcess p(TALLYBROOK_BIN, {"switch"}, {{"TALLYBROOK_CONFIG", configPath}, {"TERM", "xterm"}});
  ASSERT_TRUE(p.WaitFor("Switch to")) << p.Text();
  // Sending Ctrl-C cancels the picker. The expected exit code 130 is the shell convention of 128
  // plus SIGINT.
  p.Write("\x03");
  EXPECT_EQ(p.Wait(), 130);
  EXPECT_NE(p.Text().find("Cancelled."), std::string::npos);
  // A cancelled picker leaves the file byte for byte as it was.
  EXPECT_EQ(ReadFile(configPath), before);
}

// ---- open ----

TEST_F(AccountE2E, OpenHandsTheDashboardToTheBrowser) {
  // A stand-in browser that writes down the address it was given.
  const std::string bin = dir.File("bin");
  const std::string empty = dir.File("empty");
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(empty);
  const std::string got = dir.File("opened.txt");
  // The script writes to a .part file and renames it. The polling loop waits for the final name to
  // exist, so it never reads a half-written address.
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + got + ".part && /bin/mv " +
                                   got + ".part " + got + "\n");
  // owner_all includes execute permission, so the script can be found and run through PATH.
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);

  config::Account remote = account(kOther, "Brook Labs");
  // This server starts with "api.", and its dashboard is expected on the same address with "app."
  // in place of "api." and the port kept.
  remote.Server = "https://api.brook.test:8443";
  struct Case {
    std::string name;
    std::optional<config::Account> current;
    std::string url;
  };
  const Case cases[] = {
      {"a local server", account(DevServer::kOwner), server->URL() + "/app"},
      {"an api. host", remote, "https://app.brook.test:8443"},
      {"nobody signed in", std::nullopt, config::DefaultDashboard()},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(configPath);
    std::filesystem::remove(got);
    // Without a current account no file is written, and open falls back to
    // config::DefaultDashboard().
    if (c.current) write({*c.current}, 0);

    // PATH holds only the script's directory, so the script is what open launches.
    auto r = run({"open"}, {{"PATH", bin}});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "✓ Opened " + c.url + "\n") << c.name;
    // The browser starts in the background: give it a bounded moment to write.
    for (int i = 0; i < 200 && !std::filesystem::exists(got); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(ReadFile(got), c.url) << c.name;

    // With a PATH that holds no opener, open prints the address to visit and still exits with 0
    // and no error.
    auto none = run({"open"}, {{"PATH", empty}});
    EXPECT_EQ(none.status, 0) << c.name;
    EXPECT_EQ(none.out, "› Open " + c.url + "\n") << c.name;
    EXPECT_EQ(none.err, "") << c.name;
  }
  // Computing and opening the dashboard address makes no request to the server.
  EXPECT_TRUE(server->Requests().empty());
}

// open follows --account and --server as every command does, and prints JSON with --json.
TEST_F(AccountE2E, OpenHonoursTheGlobalFlags) {
  const std::string empty = dir.File("empty");
  std::filesystem::create_directories(empty);
  config::Account remote = account(kOther, "Brook Labs");
  remote.Server = "https://api.brook.test:8443";
  // The owner is current, so every case that chooses the remote address does so because of a flag.
  write({account(DevServer::kOwner), remote}, 0);
  const std::string remoteURL = "https://app.brook.test:8443";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"open", "--account", kOther}, 0, "› Open " + remoteURL + "\n"},
      {{"open", "--server", "https://api.brook.test:8443"}, 0, "› Open " + remoteURL + "\n"},
      {{"open", "--account", kOther, "--json"},
       0,
       "{\n  \"url\": \"" + remoteURL + "\",\n  \"opened\": false\n}\n"},
      {{"open", "--json"},
       0,
       "{\n  \"url\": \"" + server->URL() + "/app\",\n  \"opened\": false\n}\n"},
      {{"open", "--account", "nobody@else.test"}, 1, ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, {{"PATH", empty}});
    // args[1] is the first flag, used only to label a failing case.
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST_F(AccountE2E, HelpTextsAndExampleColumns) {
  struct Case {
    std::string cmd;
    std::string shortText;
    std::string example;  // one example line in full
  };
  const Case cases[] = {
      {"logout", "Sign out (forget the saved session on this computer)",
       "  tallybrook logout --all            sign out everywhere on this computer\n"},
      {"switch", "List your saved accounts and switch between them",
       "  tallybrook switch \"Acme Tools\"    by organization name\n"},
      {"whoami", "Show who you're signed in as", ""},
      {"open", "Open the web dashboard in your browser", ""},
  };
  for (const auto& c : cases) {
    auto r = run({c.cmd, "--help"});
    EXPECT_EQ(r.status, 0);
    // The help must begin with the command's short text on its own line.
    EXPECT_EQ(r.out.rfind(c.shortText + "\n", 0), 0u) << r.out;
    if (!c.example.empty()) {
      EXPECT_NE(r.out.find("\n" + c.example), std::string::npos) << r.out;
    } else {
      // Commands given no example line must have no Examples section at all.
      EXPECT_EQ(r.out.find("Examples:"), std::string::npos) << r.out;
    }
  }
  auto logout = run({"logout", "--help"});
  EXPECT_NE(
      logout.out.find("  tallybrook logout                  sign out of the current account\n"),
      std::string::npos);
  EXPECT_NE(logout.out.find("--all    sign out of every saved account"), std::string::npos)
      << logout.out;
  auto sw = run({"switch", "--help"});
  // The switch help lists accounts as an alias, matching the command used earlier for the JSON
  // listing.
  EXPECT_NE(sw.out.find("Aliases:\n  switch, accounts\n"), std::string::npos) << sw.out;
  EXPECT_NE(sw.out.find("  tallybrook switch                 pick from a list\n"),
            std::string::npos);
  auto root = run({"--help"});
  const auto account = root.out.find("\nAccount\n");
  const auto manage = root.out.find("\nManage your organization\n");
  ASSERT_NE(account, std::string::npos);
  ASSERT_NE(manage, std::string::npos);
  // Each account command must appear after the Account heading and before the organization heading
  // in the root help.
  for (const char* name : {"login", "signup", "logout", "whoami", "switch", "open"}) {
    const auto at = root.out.find(std::string("\n  ") + name + " ");
    EXPECT_GT(at, account) << name;
    EXPECT_LT(at, manage) << name;
  }
}

}  // namespace
}  // namespace tallybrook
