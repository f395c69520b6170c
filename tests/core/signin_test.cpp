/*
 * Tests how a sign-in answer becomes a saved account. AccountOf copies the server, the user's
 * e-mail, organization, role and plan name from the answer and reads the expiry out of the token;
 * SaveSession adds that account to the configuration, makes it current and writes the file,
 * returning the account together with the user. A write failure is reported as an error even
 * though the sign-in itself worked.
 */
#include "core/signin.h"

#include <gtest/gtest.h>

#include <string>

#include "base/env.h"
#include "support/process.h"

namespace tallybrook::core {
namespace {

using testing::TempDir;

TEST(AccountOf, TakesTheAnswersUserAndTokenExpiry) {
  // payload {"exp":1700000000}
  api::AuthResponse r;
  r.Token = "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3MDAwMDAwMDB9.sig";
  r.User.UserID = "u1";
  r.User.Email = "Ann@X.io";
  r.User.Name = "Ann";
  r.User.Role = "Admin";
  r.User.TenantID = "t1";
  r.User.TenantName = "Acme";
  r.User.PlanCode = "pro";
  r.User.PlanName = "Pro";
  // The account id lowercases the e-mail and drops the scheme of the server but keeps its port, as
  // the expected id shows.
  const config::Account a = AccountOf(r, "https://api.x.io:8443");
  EXPECT_EQ(a.Server, "https://api.x.io:8443");
  EXPECT_EQ(a.Email, "Ann@X.io");
  EXPECT_EQ(a.Token, r.Token);
  EXPECT_EQ(a.OrgID, "t1");
  EXPECT_EQ(a.OrgName, "Acme");
  EXPECT_EQ(a.Role, "Admin");
  EXPECT_EQ(a.Plan, "Pro");
  EXPECT_EQ(a.ExpiresAt.Unix(), 1700000000);
  EXPECT_EQ(a.ID(), "ann@x.io @ api.x.io:8443");

  // A token with no readable expiry leaves ExpiresAt zero rather than failing.
  r.Token = "opaque-token";
  EXPECT_TRUE(AccountOf(r, "https://api.x.io").ExpiresAt.IsZero());
}

TEST(SaveSession, MakesTheAccountCurrentAndSaysWhatWasSaved) {
  TempDir dir;
  config::Config cfg(dir.File("config.json"));
  config::Account other;
  other.Email = "zed@x.io";
  other.Server = "https://api.x.io";
  cfg.Upsert(other);
  ASSERT_TRUE(cfg.Save().ok());  // the sign-in adds to what the file holds

  api::AuthResponse r;
  r.Token = "tok";
  r.User.Email = "Ann@X.io";
  r.User.TenantName = "Acme";
  r.User.Owner = true;
  auto saved = SaveSession(cfg, "https://api.x.io", r);
  ASSERT_TRUE(saved.ok()) << saved.error().Text();
  EXPECT_EQ(saved->account.ID(), "ann@x.io @ api.x.io");
  EXPECT_EQ(saved->account.Token, "tok");
  EXPECT_TRUE(saved->user.Owner);
  EXPECT_EQ(cfg.Current, saved->account.ID());
  base::MapEnv env({{"TALLYBROOK_CONFIG", dir.File("config.json")}});
  auto loaded = config::Load(env);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Current, "ann@x.io @ api.x.io");
  // Both accounts are in the reloaded file, so saving adds to what was there.
  EXPECT_EQ(loaded->Accounts.size(), 2u);

  // A file that cannot be written: the sign-in worked, the session is not kept.
  config::Config blocked(dir.File("config.json/inside"));
  saved = SaveSession(blocked, "https://api.x.io", r);
  ASSERT_FALSE(saved.ok());
  // The error opens with a fixed phrase, and the cause follows it.
  EXPECT_EQ(saved.error().Text().rfind("signed in, but could not save the session: ", 0), 0u)
      << saved.error().Text();
}

}  // namespace
}  // namespace tallybrook::core
