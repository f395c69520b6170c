/*
 * Tests the auth commands through an in-process run of the CLI: the account card text, reading a
 * password from stdin, which login and signup form fields are shown and prefilled, signup
 * validation, the account switch picker, and whoami updating a saved account. A form is never
 * drawn; instead ctx.formRunner is replaced by a lambda that inspects or drives the term::Form and
 * then returns success or ErrUserAborted. Each test keeps its config in a TempDir through
 * TALLYBROOK_CONFIG, and the whoami test uses a FakeServer.
 */
#include "commands/auth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/quote.h"
#include "config/config.h"
#include "support/cli.h"
#include "support/fake_server.h"
#include "support/process.h"
#include "term/color.h"
#include "term/form.h"
#include "term/text.h"

namespace tallybrook::commands {
namespace {

using testing::InProcess;
using testing::TempDir;

class AuthTest : public ::testing::Test {
 protected:
  // Every test renders with the Ascii profile, so the text comparisons below do not depend on the
  // terminal the tests run in.
  void SetUp() override { term::SetProfile(term::Profile::Ascii); }
};

// A fully filled account on a test server; only the role varies between callers.
config::Account sample(std::string role) {
  config::Account a;
  a.Server = "https://api.example.test";
  a.Email = "ann@example.test";
  a.OrgName = "Acme Tools";
  a.Role = std::move(role);
  a.Plan = "Growth";
  return a;
}

TEST_F(AuthTest, AccountCardMarksOwnersWhoseRoleDoesNotSaySo) {
  struct Case {
    std::string role;
    bool owner;
    std::string shown;
  };
  // "(owner)" is appended only when the owner flag is set and the role is not already "Owner" in
  // any letter case.
  const Case cases[] = {
      {"Owner", true, "ann@example.test · Owner "},
      {"OWNER", true, "ann@example.test · OWNER "},
      {"Admin", true, "ann@example.test · Admin (owner) "},
      {"Admin", false, "ann@example.test · Admin "},
  };
  const base::Time now = base::Time::Now();
  for (const auto& c : cases) {
    config::Account a = sample(c.role);
    // The session ends three hours after the same now passed to accountCard, which is what makes
    // "3h left".
    a.ExpiresAt = now.Add(std::chrono::hours(3));
    const std::string card = accountCard(c.owner, a, now);
    EXPECT_NE(card.find("Signed in as  " + c.shown), std::string::npos) << card;
    EXPECT_NE(card.find("Organization  Acme Tools"), std::string::npos) << card;
    EXPECT_NE(card.find("Plan          Growth"), std::string::npos) << card;
    // The server is shown as its host, without the scheme.
    EXPECT_NE(card.find("Server        api.example.test"), std::string::npos) << card;
    EXPECT_NE(card.find("Session       3h left"), std::string::npos) << card;
  }
}

TEST_F(AuthTest, AccountCardUsesTheGivenClockAndCleansOutsideText) {
  config::Account a = sample("Owner");
  a.OrgName = "Evil\x1b]0;pwned\x07 Org";
  a.ExpiresAt = base::Time::Now();
  // The clock passed in is one minute past expiry, so the session must read "expired".
  const std::string card = accountCard(false, a, a.ExpiresAt.Add(std::chrono::minutes(1)));
  EXPECT_EQ(card.find('\x1b'), std::string::npos) << "no escape sequence gets through";
  EXPECT_NE(card.find("Session       expired"), std::string::npos) << card;
}

TEST_F(AuthTest, ReadPasswordStdinStripsOnlyTrailingLineEndings) {
  struct Case {
    std::string in, want;
  };
  // Only trailing "\r" and "\n" bytes go, however many there are. Inner line breaks and
  // surrounding spaces stay, and a 10000-byte line is read whole.
  const Case cases[] = {
      {"secret\r\n", "secret"},
      {"secret\n\n\r\n", "secret"},
      {"  spaced  \n", "  spaced  "},
      {"a\r\nb\n", "a\r\nb"},
      {"", ""},
      {"\r\n", ""},
      {std::string(10000, 'x') + "\n", std::string(10000, 'x')},
  };
  for (const auto& c : cases) {
    InProcess p;
    p.in.str(c.in);
    auto got = readPasswordStdin(p.ctx);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want);
  }
}

// A form runner that writes down what the form asked and leaves it.
struct Inspect {
  struct Shown {
    std::string title;
    std::string value;
  };
  std::vector<Shown> fields;
  int runs = 0;

  FormRunner runner() {
    return [this](term::Form& form) -> base::Result<void> {
      ++runs;
      form.Init();
      for (auto& g : form.Groups()) {
        for (const auto& f : g.Fields()) {
          auto* input = dynamic_cast<term::Input*>(f.get());
          // Fields that are not an Input are recorded with the value "?".
          fields.push_back({f->GetTitle(), input != nullptr ? input->GetValue() : "?"});
        }
      }
      // Returning ErrUserAborted makes the command take its cancel path, so no request ever
      // reaches the server.
      return term::ErrUserAborted();
    };
  }
};

TEST_F(AuthTest, FormsAskForWhatIsMissing) {
  TempDir dir;
  using Shown = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::vector<std::string> args;
    std::string in;
    Shown want;
  };
  // Login omits the Email field when --email is given, but still shows Password, prefilled from
  // stdin with its line ending stripped. Signup shows all four fields, prefilled from flags and
  // stdin, and always leaves Confirm password empty.
  const Case cases[] = {
      {{"login"}, "", {{"Email", ""}, {"Password", ""}}},
      {{"login", "--email", "ann@x.test"}, "", {{"Password", ""}}},
      {{"login", "--password-stdin"}, "typed\r\n", {{"Email", ""}, {"Password", "typed"}}},
      {{"signup", "--email", "ann@x.test", "--password-stdin"},
       "seven77\n",
       {{"Company or product name", ""},
        {"Email", "ann@x.test"},
        {"Password", "seven77"},
        {"Confirm password", ""}}},
      {{"signup", "--company", "Co"},
       "",
       {{"Company or product name", "Co"},
        {"Email", ""},
        {"Password", ""},
        {"Confirm password", ""}}},
  };
  for (const auto& c : cases) {
    InProcess p({{"TALLYBROOK_CONFIG", dir.File("config.json")}}, true);
    p.in.str(c.in);
    Inspect inspect;
    p.ctx.formRunner = inspect.runner();
    auto args = c.args;
    args.insert(args.end(), {"--server", "http://127.0.0.1:9"});
    // 130 is the exit code of a cancelled form; the unreachable port 9 is never contacted.
    EXPECT_EQ(p.Run(args), 130) << c.args.back();
    EXPECT_EQ(inspect.runs, 1);
    Shown got;
    for (const auto& f : inspect.fields) got.emplace_back(f.title, f.value);
    EXPECT_EQ(got, c.want) << c.args.back();
    EXPECT_EQ(p.err.str(), "Cancelled.\n");
    const std::string heading =
        c.args[0] == "login" ? "Sign in to " : "Create your organization on ";
    // The heading names the server by its host and port only.
    EXPECT_EQ(p.out.str(), "\n● tallybrook  " + heading + "127.0.0.1:9\n\n");
  }
}

TEST_F(AuthTest, SignupFormRules) {
  TempDir dir;
  InProcess p({{"TALLYBROOK_CONFIG", dir.File("config.json")}}, true);
  struct Check {
    std::string title;
    std::string value;
    std::string error;  // empty: accepted
  };
  std::vector<Check> checks;
  p.ctx.formRunner = [&checks](term::Form& form) -> base::Result<void> {
    form.Init();
    auto fields = form.Groups()[0].Fields();
    auto* password = dynamic_cast<term::Input*>(fields[2].get());
    auto* again = dynamic_cast<term::Input*>(fields[3].get());
    // Fields are taken by position: 0 is the company name, 2 is the password and 3 is the
    // confirmation, as in the signup order shown above.
    const std::pair<term::Input*, std::string> tries[] = {
        {dynamic_cast<term::Input*>(fields[0].get()), "   "},
        {password, "seven77"},
        {password, " 8 bytes"},
        {again, " 8 byte"},
        {again, " 8 bytes"},
    };
    for (const auto& [input, value] : tries) {
      // Typed key by key, so the bound values follow as they do in a terminal.
      input->Focus();
      // The field is cleared first, so each try is judged on its own value alone.
      input->Text().SetValue("");
      for (char ch : value)
        input->Update(term::KeyMsg{std::string(1, ch), std::string(1, ch), false});
      // Validate is called explicitly before Error is read.
      input->Validate();
      input->Blur();
      checks.push_back({input->GetTitle(), value, input->Error()});
    }
    return term::ErrUserAborted();
  };
  EXPECT_EQ(p.Run({"signup", "--server", "http://127.0.0.1:9"}), 130);
  // A name of only spaces counts as missing. "seven77" has 7 characters, while " 8 bytes" has 8
  // and passes with its leading space. The confirmation must match the password exactly, space
  // included.
  const std::vector<std::string> want = {"Company name is required", "use at least 8 characters",
                                         "", "passwords don't match", ""};
  ASSERT_EQ(checks.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(checks[i].error, want[i]) << checks[i].title << " = " << base::Quote(checks[i].value);
  }
}

TEST_F(AuthTest, SwitchPickerStartsAtTheCurrentAccountAndMarksExpiredOnes) {
  TempDir dir;
  const std::string path = dir.File("config.json");
  {
    base::MapEnv env({{"TALLYBROOK_CONFIG", path}});
    auto cfg = config::Load(env);
    ASSERT_TRUE(cfg.ok());
    const base::Time now = base::Time::Now();
    for (const char* email : {"a@x.test", "b@x.test", "c@x.test"}) {
      config::Account a = sample("Owner");
      a.Email = email;
      a.OrgName = std::string("Org ") + email[0];
      // Only b expires after 1 hour; a and c last 48 hours.
      a.ExpiresAt = now.Add(std::chrono::hours(email[0] == 'b' ? 1 : 48));
      cfg->Upsert(a);
    }
    // b becomes the current account, so the picker must open on its row, index 1.
    cfg->Current = cfg->Accounts[1].ID();
    ASSERT_TRUE(cfg->Save().ok());
  }
  InProcess p({{"TALLYBROOK_CONFIG", path}}, true);
  // Two hours from now b's session is over, the others are not.
  p.ctx.clock = [] { return base::Time::Now().Add(std::chrono::hours(2)); };
  std::vector<std::string> labels;
  size_t start = 99;
  std::string title;
  p.ctx.formRunner = [&](term::Form& form) -> base::Result<void> {
    form.Init();
    auto* select = dynamic_cast<term::Select<std::string>*>(form.Groups()[0].Fields()[0].get());
    if (select == nullptr) return base::Error("not a picker");
    title = select->GetTitle();
    start = select->Selected();
    labels.push_back(term::StripANSI(select->View()));
    // Down from b selects c, and enter completes the form. Success is returned only if the form
    // really reached Completed.
    select->Update(term::KeyMsg{"down", "", false});
    form.Update(term::Msg(term::KeyMsg{"enter", "", false}));
    return form.State() == term::FormState::Completed ? base::Result<void>()
                                                      : term::ErrUserAborted();
  };
  ASSERT_EQ(p.Run({"switch"}), 0) << p.err.str();
  EXPECT_EQ(title, "Switch to");
  EXPECT_EQ(start, 1u);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_NE(labels[0].find("Org a  a@x.test · api.example.test "), std::string::npos) << labels[0];
  EXPECT_NE(labels[0].find("Org b  b@x.test · api.example.test  expired"), std::string::npos)
      << labels[0];
  EXPECT_EQ(p.out.str(), "✓ Now using Org c (c@x.test · api.example.test)\n");
  base::MapEnv env({{"TALLYBROOK_CONFIG", path}});
  auto cfg = config::Load(env);
  ASSERT_TRUE(cfg.ok());
  // The saved current ID has the form "email @ host".
  EXPECT_EQ(cfg->Current, "c@x.test @ api.example.test");
}

TEST_F(AuthTest, WhoamiKeepsTheAccountCurrentWhenItsEmailChanged) {
  testing::FakeServer server;
  // The server reports a different email than the one saved, together with an Admin role and the
  // owner flag.
  server.Handle("GET", "/api/v1/auth/me",
                testing::Answer::JSON(200, R"({"userId":"u1","email":"new@x.test","name":"Ann",
                    "role":"Admin","owner":true,"permissions":[],"tenantId":"t1",
                    "tenantName":"Acme","planCode":"growth","planName":"Growth"})"));
  TempDir dir;
  const std::string path = dir.File("config.json");
  {
    base::MapEnv env({{"TALLYBROOK_CONFIG", path}});
    auto cfg = config::Load(env);
    ASSERT_TRUE(cfg.ok());
    config::Account a = sample("Owner");
    a.Server = server.URL();
    a.Email = "old@x.test";
    a.Token = "t";
    cfg->Upsert(a);
    ASSERT_TRUE(cfg->Save().ok());
  }
  InProcess p({{"TALLYBROOK_CONFIG", path}});
  ASSERT_EQ(p.Run({"whoami"}), 0) << p.err.str();
  // The card reflects the server's answer, marking Admin as owner.
  EXPECT_NE(p.out.str().find("new@x.test · Admin (owner)"), std::string::npos) << p.out.str();
  base::MapEnv env({{"TALLYBROOK_CONFIG", path}});
  auto cfg = config::Load(env);
  ASSERT_TRUE(cfg.ok());
  ASSERT_EQ(cfg->Accounts.size(), 1u);
  // The saved account is rewritten in place, not duplicated: the new email, the same token, and it
  // stays the active account.
  EXPECT_EQ(cfg->Accounts[0].Email, "new@x.test");
  EXPECT_EQ(cfg->Accounts[0].Token, "t");
  ASSERT_NE(cfg->Active(), nullptr) << "still signed in";
  EXPECT_EQ(cfg->Active()->Email, "new@x.test");
}

}  // namespace
}  // namespace tallybrook::commands
