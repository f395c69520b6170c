/*
 * End-to-end tests of how `signedIn` chooses and checks a session. `SetUp` writes a fresh config
 * holding two accounts signed in against a shared dev server. Each test then builds an in-process
 * context pointed at that file, calls `signedIn`, and asserts either the chosen account plus a
 * working `Me()` call, or the exact refusal sentence. The server's request log, cleared after the
 * setup logins, shows which refusals happen before any network traffic. A final test runs the
 * built binary for version, help, unknown-command and completion output.
 */
#include "commands/session.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <map>
#include <string>

#include "api/client.h"
#include "base/version.h"
#include "config/config.h"
#include "config/file.h"
#include "core/signin.h"
#include "support/cli.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook::commands {
namespace {

using testing::DevServer;
using testing::InProcess;
using testing::TempDir;

class SessionTest : public ::testing::Test {
 protected:
  // One dev server serves the whole suite. It is reached through a static pointer because this
  // hook is static, while each test gets its own `TempDir` and config file.
  static void SetUpTestSuite() { server = &testing::SharedDevServer(); }

  // A config with two saved sessions on the dev server: the owner (current) and the viewer.
  void SetUp() override {
    configPath = dir.File("cfg/config.json");
    base::MapEnv env({{"TALLYBROOK_CONFIG", configPath}});
    // The file does not exist yet at this point, and the test asserts that loading it still
    // succeeds, so the accounts start from an empty config.
    auto cfg = config::Load(env);
    ASSERT_TRUE(cfg.ok());
    // Order matters: the owner is upserted last and ends up current. The ambiguity message checked
    // later lists viewer then owner, in this saved order.
    for (const char* email : {DevServer::kViewer, DevServer::kOwner}) {
      // The client starts with an empty token because `Login` is what obtains one.
      auto answer = api::Client::New(server->URL(), "").Login(email, DevServer::kPassword);
      ASSERT_TRUE(answer.ok()) << answer.error().Text();
      cfg->Upsert(core::AccountOf(*answer, server->URL()));
    }
    ASSERT_TRUE(cfg->Save().ok());
    // Forgets the two login requests above, so that tests counting requests see only their own
    // traffic.
    server->ClearRequests();
  }

  // `emplace` does not overwrite an existing key, so a caller that passes its own
  // `TALLYBROOK_CONFIG` keeps it; otherwise the fixture's file is used.
  InProcess process(std::map<std::string, std::string> extra = {}) {
    extra.emplace("TALLYBROOK_CONFIG", configPath);
    return InProcess(std::move(extra));
  }

  static const DevServer* server;
  TempDir dir;
  std::string configPath;
};
// The definition of the static member; `SetUpTestSuite` fills it before any test runs.
const DevServer* SessionTest::server = nullptr;

TEST_F(SessionTest, CurrentAccountActsWithItsTokenAndVersionedUserAgent) {
  auto p = process();
  auto s = signedIn(p.ctx);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_EQ(s->account().Email, DevServer::kOwner);
  // The user agent is built from `base::kVersion`, so it follows the version without this test
  // changing.
  EXPECT_EQ(s->client->UserAgent, std::string("tallybrook-cli/") + base::kVersion);
  auto me = s->client->Me();
  ASSERT_TRUE(me.ok()) << me.error().Text();
  EXPECT_EQ(me->Email, DevServer::kOwner);
}

TEST_F(SessionTest, AccountFlagPicksBySavedIdEmailOrOrganization) {
  // Saved ids have the form "email @ host", so the first case below selects by the full id.
  const std::string host = config::Host(server->URL());
  struct Case {
    std::string flag;
    std::string email;
  };
  // The second case selects by email with different letter case and surrounding spaces, so
  // matching trims and ignores case.
  const Case cases[] = {
      {std::string(DevServer::kViewer) + " @ " + host, DevServer::kViewer},
      {"  VIEWER@acme.test ", DevServer::kViewer},
  };
  for (const auto& c : cases) {
    auto p = process();
    p.ctx.flags.account = c.flag;
    auto s = signedIn(p.ctx);
    ASSERT_TRUE(s.ok()) << c.flag;
    EXPECT_EQ(s->account().Email, c.email) << c.flag;
    auto me = s->client->Me();
    ASSERT_TRUE(me.ok());
    EXPECT_EQ(me->Email, c.email);
  }
  // Both share the organization: the name alone picks neither.
  {
    auto p = process();
    // Both accounts belong to the same organization, so the name matches both. The refusal names
    // every match in saved order instead of guessing.
    p.ctx.flags.account = "acme TOOLS";
    auto s = signedIn(p.ctx);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), std::string("\"acme TOOLS\" matches 2 saved accounts: ") +
                                    DevServer::kViewer + ", " + DevServer::kOwner +
                                    ". Pass the email of the one you mean");
  }
  auto p = process();
  p.ctx.flags.account = "nobody@else";
  auto s = signedIn(p.ctx);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "no saved account matches \"nobody@else\". See `tallybrook switch`");
}

// An explicit --server picks among the accounts saved for that server; TALLYBROOK_SERVER is
// for signing in only.
TEST_F(SessionTest, ServerFlagPicksTheAccountSavedForIt) {
  struct Case {
    const char* name;
    std::string server;
    std::string account;
    std::map<std::string, std::string> env;
    std::string email;  // empty: fails with err
    std::string err;
  };
  // No account is saved for this address, and port 1 is not expected to answer; every case using
  // it must be refused before a request.
  const std::string elsewhere = "http://127.0.0.1:1";
  // The first case shows that a trailing slash still matches the saved server. The last case sets
  // only the environment variable, and the current account is used unchanged.
  const Case cases[] = {
      {"the current account's server", server->URL() + "/", "", {}, DevServer::kOwner, ""},
      {"with --account on it", server->URL(), DevServer::kViewer, {}, DevServer::kViewer, ""},
      {"no account there",
       elsewhere,
       "",
       {},
       "",
       "no saved account is on " + elsewhere + " (--server). Run `tallybrook login --server " +
           elsewhere + "` to sign in there"},
      {"--account saved elsewhere",
       elsewhere,
       DevServer::kViewer,
       {},
       "",
       "no saved account on " + elsewhere +
           " (--server) matches \"viewer@acme.test\". See "
           "`tallybrook switch`"},
      {"the variable is not the flag",
       "",
       "",
       {{"TALLYBROOK_SERVER", elsewhere}},
       DevServer::kOwner,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = process(c.env);
    p.ctx.flags.server = c.server;
    p.ctx.flags.account = c.account;
    auto s = signedIn(p.ctx);
    // An empty expected email marks a case that must fail with exactly `err`.
    if (c.email.empty()) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().Text(), c.err);
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.error().Text();
    EXPECT_EQ(s->account().Email, c.email);
    auto me = s->client->Me();
    ASSERT_TRUE(me.ok()) << me.error().Text();
    EXPECT_EQ(me->Email, c.email);
  }
  // The three accepted cases each call `Me` once, so a total of 3 holds only if `signedIn` and the
  // two refusals sent nothing.
  EXPECT_EQ(server->Requests().size(), 3u) << "the refusals send nothing";
}

TEST_F(SessionTest, TokenFromTheEnvironmentNeedsNoConfig) {
  // The server value carries a trailing slash and a space, and the config path names a file that
  // does not exist.
  InProcess p({{"TALLYBROOK_TOKEN", server->Token(DevServer::kOwner)},
               {"TALLYBROOK_SERVER", server->URL() + "/ "},
               {"TALLYBROOK_CONFIG", dir.File("missing/none.json")}});
  // With a token in the environment, the account flag is ignored rather than refused.
  p.ctx.flags.account = "does-not-matter";
  auto s = signedIn(p.ctx);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  // No config was loaded at all.
  EXPECT_FALSE(s->cfg.has_value());
  // The stored server is the URL with the trailing "/ " trimmed away.
  EXPECT_EQ(s->account().Server, server->URL());
  auto me = s->client->Me();
  ASSERT_TRUE(me.ok()) << me.error().Text();
  EXPECT_EQ(me->Email, DevServer::kOwner);
}

TEST_F(SessionTest, ExpiredSessionIsRefusedBeforeAnyRequest) {
  auto p = process();
  // A clock past the token's expiry.
  p.ctx.clock = [] { return base::Time::Now().Add(std::chrono::hours(24 * 365)); };
  auto s = signedIn(p.ctx);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), std::string("your session for ") + DevServer::kOwner +
                                  " expired. Run `tallybrook login` to sign in again");
  // Expiry is judged locally from the token and the injected clock, so the server saw nothing.
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(SessionTest, NobodySignedIn) {
  // A path with no file means no saved accounts, which gives the "not signed in" sentence rather
  // than an error about the file.
  InProcess p({{"TALLYBROOK_CONFIG", dir.File("fresh/config.json")}});
  auto s = signedIn(p.ctx);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(),
            "you're not signed in. Run `tallybrook login` (or `tallybrook signup` to create an "
            "organization)");
}

TEST_F(SessionTest, RefusedTokenGivesTheExpiredSessionSentence) {
  auto p = process();
  auto s = signedIn(p.ctx);
  ASSERT_TRUE(s.ok());
  // Appending one character breaks the signature, so the server refuses the token. That 401 is
  // turned into the same sentence as an expired session.
  s->client->Token += "x";  // the signature no longer matches
  auto me = s->client->Me();
  ASSERT_FALSE(me.ok());
  EXPECT_TRUE(api::IsUnauthorized(me.error()));
  EXPECT_EQ(me.error().Text(), "your session has expired. Sign in again with `tallybrook login`");
}

// Tokens that could not travel in a header line, from the environment or the file, and API
// keys where a session token belongs, are refused before any request, each with its sentence.
TEST_F(SessionTest, UnusableTokensAreRefusedBeforeAnyRequest) {
  const std::string damaged = std::string("the saved session token for ") + DevServer::kOwner +
                              " is damaged: it holds a line break or another control character. "
                              "Run `tallybrook login` to sign in again";
  const std::string apiKey =
      "TALLYBROOK_TOKEN holds an API key. API keys are for your applications to validate "
      "licenses; the commands need a session token: run `tallybrook login`, or set "
      "TALLYBROOK_TOKEN to a session token";
  struct Case {
    const char* name;
    std::string envToken;    // TALLYBROOK_TOKEN, or empty
    std::string savedToken;  // put in place of the current account's token, or empty
    std::string want;
  };
  // The raw strings keep their backslashes, so the JSON escapes in the file decode to CR LF, NUL
  // and DEL when the config is parsed.
  const Case cases[] = {
      {"saved with CR LF", "", R"(t\r\nX-Injected: 1)", damaged},
      {"saved with NUL", "", R"(t.k\u0000n)", damaged},
      {"saved with DEL", "", R"(t.k\u007fn)", damaged},
      {"API key in the environment", "tb_xxdp_9sH1lZa3QqI6iFv1DbDl5Bb9Bt5Pf4Qq", "", apiKey},
      {"test API key in the environment", "tb_test_abc", "", apiKey},
  };
  // Each case rewrites the file from this original, so one case's damage never carries into the
  // next.
  const std::string original = testing::ReadFile(configPath);
  base::MapEnv cfgEnv({{"TALLYBROOK_CONFIG", configPath}});
  auto cfg = config::Load(cfgEnv);
  ASSERT_TRUE(cfg.ok());
  ASSERT_NE(cfg->Active(), nullptr);
  const std::string token = cfg->Active()->Token;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = original;
    if (!c.savedToken.empty()) {
      ASSERT_FALSE(token.empty());
      // `rfind` takes the last occurrence of the token, which the test assumes belongs to the
      // current account because the owner was saved last.
      ASSERT_NE(text.rfind(token), std::string::npos);
      text.replace(text.rfind(token), token.size(), c.savedToken);
    }
    testing::WriteFile(configPath, text);
    std::map<std::string, std::string> env;
    // The variable is set only when the case has one, so file cases run with no token in the
    // environment.
    if (!c.envToken.empty()) env["TALLYBROOK_TOKEN"] = c.envToken;
    auto p = process(env);
    auto s = signedIn(p.ctx);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Text(), c.want);
    EXPECT_TRUE(server->Requests().empty());
  }
}

// A file system without locks: the save goes through, with one warning line.
TEST_F(SessionTest, ASaveWithoutLocksSaysSoInOneLine) {
  auto p = process();
  // Replaces the lock call so that it fails with `ENOLCK`, as on a file system without locks.
  config::detail::lockCall = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  const int status = p.Run({"switch", DevServer::kViewer});
  // Restored right after the run, before any assertion, so later tests use the real `flock` again.
  config::detail::lockCall = ::flock;
  EXPECT_EQ(status, 0) << p.err.str();
  // The parenthesised reason is the system's text for `ENOLCK`, lowercased, and the whole warning
  // is a single line.
  EXPECT_EQ(p.err.str(), "! Could not lock " + configPath +
                             " (no locks available); it was saved without the lock, so a change "
                             "another tallybrook made at the same moment may be lost.\n");
  // Reloading from disk shows that the switch was written despite the failed lock.
  base::MapEnv env({{"TALLYBROOK_CONFIG", configPath}});
  auto cfg = config::Load(env);
  ASSERT_TRUE(cfg.ok());
  ASSERT_NE(cfg->Active(), nullptr);
  EXPECT_EQ(cfg->Active()->Email, DevServer::kViewer);
}

// The built binary itself.
TEST(Binary, VersionHelpUnknownCommandAndCompletion) {
  using testing::RunProgram;
  auto version = RunProgram(TALLYBROOK_BIN, {.args = {"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tallybrook ") + base::kVersion + "\n");

  auto help = RunProgram(TALLYBROOK_BIN, {});
  EXPECT_EQ(help.status, 0);
  // `rfind(prefix, 0) == 0` is a starts-with check on the captured output.
  EXPECT_EQ(help.out.rfind("● tallybrook  license management from your terminal\n", 0), 0u);
  // The captured output holds no escape byte, so no colours or cursor codes appear in it.
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);

  auto unknown = RunProgram(TALLYBROOK_BIN, {.args = {"nope"}});
  // An unknown command exits 1, prints nothing on standard output, and prints one error line on
  // standard error.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "✗ Unknown command \"nope\" for \"tallybrook\"\n");

  // Each shell's completion script must succeed and mention the program name.
  for (const char* shell : {"bash", "zsh", "fish"}) {
    auto completion = RunProgram(TALLYBROOK_BIN, {.args = {"completion", shell}});
    EXPECT_EQ(completion.status, 0) << shell;
    EXPECT_NE(completion.out.find("tallybrook"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace tallybrook::commands
