#include "commands/session.h"

#include <gtest/gtest.h>

#include "api/client.h"
#include "base/version.h"
#include "config/config.h"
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
  static void SetUpTestSuite() { server = &testing::SharedDevServer(); }

  // A config with two saved sessions on the dev server: the owner (current) and the viewer.
  void SetUp() override {
    configPath = dir.File("cfg/config.json");
    base::MapEnv env({{"TALLYBROOK_CONFIG", configPath}});
    auto cfg = config::Load(env);
    ASSERT_TRUE(cfg.ok());
    for (const char* email : {DevServer::kViewer, DevServer::kOwner}) {
      auto answer = api::Client::New(server->URL(), "").Login(email, DevServer::kPassword);
      ASSERT_TRUE(answer.ok()) << answer.error().Text();
      cfg->Upsert(core::AccountOf(*answer, server->URL()));
    }
    ASSERT_TRUE(cfg->Save().ok());
    server->ClearRequests();
  }

  InProcess process(std::map<std::string, std::string> extra = {}) {
    extra.emplace("TALLYBROOK_CONFIG", configPath);
    return InProcess(std::move(extra));
  }

  static const DevServer* server;
  TempDir dir;
  std::string configPath;
};
const DevServer* SessionTest::server = nullptr;

TEST_F(SessionTest, CurrentAccountActsWithItsTokenAndVersionedUserAgent) {
  auto p = process();
  auto s = signedIn(p.ctx);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_EQ(s->account().Email, DevServer::kOwner);
  EXPECT_EQ(s->client->UserAgent, std::string("tallybrook-cli/") + base::kVersion);
  auto me = s->client->Me();
  ASSERT_TRUE(me.ok()) << me.error().Text();
  EXPECT_EQ(me->Email, DevServer::kOwner);
}

TEST_F(SessionTest, AccountFlagPicksBySavedIdEmailOrOrganization) {
  const std::string host = config::Host(server->URL());
  struct Case {
    std::string flag;
    std::string email;
  };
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

TEST_F(SessionTest, TokenFromTheEnvironmentNeedsNoConfig) {
  InProcess p({{"TALLYBROOK_TOKEN", server->Token(DevServer::kOwner)},
               {"TALLYBROOK_SERVER", server->URL() + "/ "},
               {"TALLYBROOK_CONFIG", dir.File("missing/none.json")}});
  p.ctx.flags.account = "does-not-matter";
  auto s = signedIn(p.ctx);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_FALSE(s->cfg.has_value());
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
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(SessionTest, NobodySignedIn) {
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
  s->client->Token += "x";  // the signature no longer matches
  auto me = s->client->Me();
  ASSERT_FALSE(me.ok());
  EXPECT_TRUE(api::IsUnauthorized(me.error()));
  EXPECT_EQ(me.error().Text(), "your session has expired. Sign in again with `tallybrook login`");
}

// The built binary itself.
TEST(Binary, VersionHelpUnknownCommandAndCompletion) {
  using testing::RunProgram;
  auto version = RunProgram(TALLYBROOK_BIN, {.args = {"--version"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tallybrook ") + base::kVersion + "\n");

  auto help = RunProgram(TALLYBROOK_BIN, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("● tallybrook  license management from your terminal\n", 0), 0u);
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);

  auto unknown = RunProgram(TALLYBROOK_BIN, {.args = {"nope"}});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "✗ Unknown command \"nope\" for \"tallybrook\"\n");

  for (const char* shell : {"bash", "zsh", "fish"}) {
    auto completion = RunProgram(TALLYBROOK_BIN, {.args = {"completion", shell}});
    EXPECT_EQ(completion.status, 0) << shell;
    EXPECT_NE(completion.out.find("tallybrook"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace tallybrook::commands
