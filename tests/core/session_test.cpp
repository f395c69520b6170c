/*
 * Tests how a command becomes signed in: signedIn reads the saved accounts from the file the
 * environment names, picks one by the account and server flags, checks the token's expiry against
 * an injected clock and builds a client through an injected factory. The fixture records every
 * client it is asked for, so a refused sign-in can be shown to build no client and so send
 * nothing. A token in the environment replaces the file altogether. serverFlag and newClient are
 * also tested alone, for how a server address is normalised and how the client's user agent is
 * set.
 */
#include "core/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/env.h"
#include "support/process.h"

namespace tallybrook::core {
namespace {

using testing::TempDir;

// Payload {"exp":1700000000}.
constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3MDAwMDAwMDB9.sig";
// One minute either side of the expiry in the token, so the clock alone decides whether a saved
// session is still valid.
const base::Time kBefore = base::Time::FromUnix(1700000000 - 60);
const base::Time kAfter = base::Time::FromUnix(1700000000 + 60);

// Builds a saved account that holds the shared token, with the expiry read from that token.
config::Account account(std::string email, std::string org, std::string server) {
  config::Account a;
  a.Email = std::move(email);
  a.OrgName = std::move(org);
  a.Server = std::move(server);
  a.Token = kToken;
  a.ExpiresAt = config::TokenExpiry(kToken);
  return a;
}

class SignedInTest : public ::testing::Test {
 protected:
  // Two accounts are saved in order, and the second, saved last, is the one the first test finds
  // current.
  void SetUp() override {
    env.Set("TALLYBROOK_CONFIG", dir.File("config.json"));
    config::Config cfg(dir.File("config.json"));
    cfg.Upsert(account("ann@acme.test", "Acme", "https://api.acme.test"));
    cfg.Upsert(account("bob@beta.test", "Beta Tools", "http://localhost:8080"));
    ASSERT_TRUE(cfg.Save().ok());
  }

  // Every dependency reads fixture state: the clock returns now, and the factory records the
  // server and token in made before making a real client, so a test can set now before a run and
  // read made after it.
  base::Result<Session> run(std::string accountFlag = "", std::string serverFlag = "") {
    return signedIn({.env = env,
                     .clock = [this] { return now; },
                     .accountFlag = std::move(accountFlag),
                     .serverFlag = std::move(serverFlag),
                     .newClient =
                         [this](std::string_view server, std::string token) {
                           made.emplace_back(server, token);
                           return api::Client::New(server, std::move(token));
                         }});
  }

  TempDir dir;
  base::MapEnv env;
  base::Time now = kBefore;
  std::vector<std::pair<std::string, std::string>> made;  // server, token of each client
};

TEST_F(SignedInTest, CurrentOrFlaggedAccountFromTheFile) {
  auto s = run();
  ASSERT_TRUE(s.ok()) << s.error().Text();
  ASSERT_TRUE(s->cfg.has_value());
  EXPECT_EQ(s->account().Email, "bob@beta.test");  // the last signed in is current
  // The account is a reference into the loaded configuration, not a copy, so it stays valid only
  // while the session's cfg does.
  EXPECT_EQ(&s->account(), &s->cfg->Accounts[1]);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], std::make_pair(std::string("http://localhost:8080"), std::string(kToken)));
  EXPECT_EQ(s->client->BaseURL, "http://localhost:8080");

  made.clear();
  // The flag matches the other account's organization name written in another letter case.
  s = run("ACME");
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_EQ(s->account().Email, "ann@acme.test");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].first, "https://api.acme.test");
}

// An explicit --server picks the saved account on that server (the current one when it is
// there); a server no saved account is on is refused, naming the flag, before anything is sent.
TEST_F(SignedInTest, ServerFlagPicksTheAccountSavedThere) {
  struct Case {
    std::string account, server, email, failure;
  };
  // A bare host is given a scheme and a trailing slash is dropped before servers are compared;
  // with both flags, the account must also be on the flagged server.
  const Case cases[] = {
      {"", "api.acme.test", "ann@acme.test", ""},
      {"", "localhost:8080", "bob@beta.test", ""},
      {"ACME", "https://api.acme.test/", "ann@acme.test", ""},
      {"", "https://ignored.test", "",
       "no saved account is on https://ignored.test (--server). Run `tallybrook login "
       "--server https://ignored.test` to sign in there"},
      {"ACME", "http://localhost:8080", "",
       "no saved account on http://localhost:8080 (--server) matches \"ACME\". See `tallybrook "
       "switch`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account + " " + c.server);
    made.clear();
    auto s = run(c.account, c.server);
    if (!c.failure.empty()) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().Text(), c.failure);
      // A refused run asked for no client.
      EXPECT_TRUE(made.empty());
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.error().Text();
    EXPECT_EQ(s->account().Email, c.email);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, s->account().Server);
  }
}

TEST_F(SignedInTest, RefusalsSendNothing) {
  // With the clock past the token's expiry, the current account is refused.
  now = kAfter;
  auto s = run();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(),
            "your session for bob@beta.test expired. Run `tallybrook login` to sign in again");

  now = kBefore;
  s = run("nobody");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "no saved account matches \"nobody\". See `tallybrook switch`");

  // A configuration path with no file behaves as no saved accounts.
  env.Set("TALLYBROOK_CONFIG", dir.File("empty.json"));
  s = run();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(),
            "you're not signed in. Run `tallybrook login` (or `tallybrook signup` to create an "
            "organization)");
  EXPECT_TRUE(made.empty());
}

TEST_F(SignedInTest, EnvironmentTokenNeedsNoFile) {
  // With a token in the environment, the file is not read, the account flag is ignored and a late
  // clock does not refuse; the session has no configuration, an empty e-mail and, without a server
  // flag, the default server.
  env.Set("TALLYBROOK_CONFIG", dir.path());  // a directory: reading it would fail
  env.Set("TALLYBROOK_TOKEN", "env-token");
  now = kAfter;
  const std::pair<std::string, std::string> cases[] = {
      {"", config::DefaultServer()},
      {"  api.other.test/ ", "https://api.other.test"},
  };
  for (const auto& [flag, want] : cases) {
    made.clear();
    auto s = run("nobody", flag);
    ASSERT_TRUE(s.ok()) << s.error().Text();
    EXPECT_FALSE(s->cfg.has_value());
    EXPECT_EQ(s->account().Server, want);
    EXPECT_EQ(s->account().Token, "env-token");
    EXPECT_TRUE(s->account().Email.empty());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], std::make_pair(want, std::string("env-token")));
  }
  // Without a server flag, the server variable of the environment is used.
  env.Set("TALLYBROOK_SERVER", "http://127.0.0.1:9");
  EXPECT_EQ(run().value().account().Server, "http://127.0.0.1:9");
}

TEST(ServerFlag, FlagThenEnvironmentNormalised) {
  base::MapEnv env;
  // No flag and no variable give an empty result; otherwise the flag wins, and either is trimmed,
  // given a scheme and stripped of a trailing slash.
  EXPECT_EQ(serverFlag("", env), "");
  env.Set("TALLYBROOK_SERVER", "localhost:8080");
  EXPECT_EQ(serverFlag("", env), "http://localhost:8080");
  EXPECT_EQ(serverFlag(" https://api.x.test/", env), "https://api.x.test");
}

TEST(NewClient, UserAgentCarriesTheVersion) {
  // A null factory makes the default client; the trailing slash goes and the user agent names the
  // version.
  api::Client c = newClient(nullptr, "https://api.x.test/", "tok", "1.2.3");
  EXPECT_EQ(c.BaseURL, "https://api.x.test");
  EXPECT_EQ(c.Token, "tok");
  EXPECT_EQ(c.UserAgent, "tallybrook-cli/1.2.3");

  std::string asked;
  // A given factory makes the client, yet the user agent is still set on what it returns while its
  // base URL is left as made.
  c = newClient(
      [&asked](std::string_view server, std::string token) {
        asked = std::string(server) + " " + token;
        api::Client made;
        made.BaseURL = "made";
        return made;
      },
      "https://api.x.test", "tok", "1.2.3");
  EXPECT_EQ(asked, "https://api.x.test tok");
  EXPECT_EQ(c.BaseURL, "made");
  EXPECT_EQ(c.UserAgent, "tallybrook-cli/1.2.3");
}

}  // namespace
}  // namespace tallybrook::core
