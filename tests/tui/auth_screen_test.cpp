/*
 * Tests the sign-in screen on its own, through its update and view methods, without the app shell.
 * The fixture gives the screen a World whose newClient builds real API clients, opens it against a
 * server and runs its init command. Keys go in through update, and RunCmd executes the returned
 * command and collects the messages it produces. Press hands back the command unrun, so a test can
 * check busy state and the rendered view before any request reaches the fake server. Modes are
 * numbered 0 for sign in, 1 for new organization and 2 for server.
 */
#include "tui/auth_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/json.h"
#include "support/fake_server.h"
#include "support/tui_session.h"
#include "term/text.h"
#include "tui/messages.h"
#include "tui/tui_fixture.h"

namespace tallybrook::tui {
namespace {

using tallybrook::testing::Answer;
using tallybrook::testing::FakeServer;
using testing::Find;
using testing::Key;
using testing::RunCmd;

class AuthScreenTest : public TuiTest {
 protected:
  // Shared with every screen the fixture opens, so newClient must be set before Open runs.
  std::shared_ptr<World> world = std::make_shared<World>();
  std::unique_ptr<AuthScreen> screen;

  void SetUp() override {
    TuiTest::SetUp();
    world->newClient = [](std::string_view server, std::string token) {
      return api::Client::New(server, std::move(token));
    };
    // Each test starts on a sign-in screen that cannot be cancelled. Calling Open again replaces
    // the screen and reruns init.
    Open("http://127.0.0.1:9", false);
  }
  void Open(const std::string& server, bool canCancel) {
    screen = newAuthScreen(server, canCancel, world);
    // init's command is run straight away because the tests expect input focus to be placed by
    // then.
    RunCmd(screen->init());
  }
  term::Cmd Press(const std::string& name) { return screen->update(Key(name)); }
  // Types each code point as its own key.
  void Type(const std::string& text) {
    // Any command that update returns while typing is dropped.
    for (const auto& key : Typing(text)) screen->update(key);
  }
  // A fixed 100 by 40 size, with ANSI styling stripped so plain text searches match.
  std::string View() { return term::StripANSI(screen->view(100, 40)); }
  bool Shows(const std::string& text) { return View().find(text) != std::string::npos; }
};

TEST_F(AuthScreenTest, ModesSwitchByKeys) {
  struct Case {
    int from;
    std::string key;
    int to;
  } cases[] = {
      {0, "ctrl+n", 1}, {0, "ctrl+s", 2}, {1, "ctrl+n", 0}, {1, "esc", 0},
      {1, "ctrl+s", 2}, {2, "ctrl+n", 1}, {2, "esc", 0},    {2, "ctrl+s", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + c.key);
    // Every case first jumps to its own start mode, so cases do not depend on each other. Pressing
    // ctrl+s while already in server mode keeps the mode at 2.
    RunCmd(screen->switchMode(c.from));
    RunCmd(Press(c.key));
    EXPECT_EQ(screen->mode, c.to);
  }

  struct Look {
    int mode;
    std::vector<std::string> texts;
  } looks[] = {
      {0,
       {"Sign in", "Welcome back.", "Email", "Password", "enter continue",
        "ctrl+n new organization", "ctrl+s server", "esc quit"}},
      {1,
       {"Create your organization", "You'll be its Owner. Free plan, no card needed.",
        "Company or product name", "Acme Tools", "Confirm password", "At least 8 characters",
        "ctrl+n I have an account", "esc back"}},
      {2, {"Change server", "Where your Tallybrook API lives.", "for a local stack", "esc back"}},
  };
  for (const auto& l : looks) {
    RunCmd(screen->switchMode(l.mode));
    for (const auto& t : l.texts) EXPECT_TRUE(Shows(t)) << "mode " << l.mode << ": " << t;
  }
  // Once the screen leaves sign-up mode, the company field is no longer drawn.
  RunCmd(screen->switchMode(0));
  EXPECT_FALSE(Shows("Company or product name"));
}

TEST_F(AuthScreenTest, ModeChangeKeepsNamesAndEmptiesPasswordsAndError) {
  RunCmd(screen->switchMode(1));
  Type("Acme");
  // In sign-up mode, enter on a filled field moves on: company, then email, then password.
  RunCmd(Press("enter"));
  Type("ann@acme.test");
  RunCmd(Press("enter"));
  Type("secret-pw");
  ASSERT_EQ(screen->password, "secret-pw");
  screen->err = "an old failure";
  // Switching modes keeps the company and email but clears the password and any earlier error.
  RunCmd(Press("ctrl+n"));
  EXPECT_EQ(screen->mode, 0);
  EXPECT_EQ(screen->password, "");
  EXPECT_EQ(screen->err, "");
  EXPECT_EQ(screen->email, "ann@acme.test");
  EXPECT_EQ(screen->company, "Acme");
  EXPECT_TRUE(Shows("ann@acme.test"));
}

TEST_F(AuthScreenTest, EscInSignInModeCancelsOrQuits) {
  EXPECT_TRUE(Shows("esc quit"));
  // Without canCancel, esc quits the program rather than reporting a cancel.
  auto msgs = RunCmd(Press("esc"));
  EXPECT_NE(Find<term::QuitMsg>(msgs), nullptr);
  EXPECT_EQ(Find<AuthCancelMsg>(msgs), nullptr);

  // With canCancel set, esc sends AuthCancelMsg to the shell and does not quit.
  Open("http://127.0.0.1:9", true);
  EXPECT_TRUE(Shows("esc back"));
  msgs = RunCmd(Press("esc"));
  EXPECT_NE(Find<AuthCancelMsg>(msgs), nullptr);
  EXPECT_EQ(Find<term::QuitMsg>(msgs), nullptr);
}

TEST_F(AuthScreenTest, CursorStartsInPasswordWhenEmailIsFilledIn) {
  Type("x");
  EXPECT_EQ(screen->email, "x");
  EXPECT_EQ(screen->password, "");

  Open("http://127.0.0.1:9", false);
  screen->email = "ann@acme.test";
  // An email filled in before reset and init moves the focus to the password field, so the next
  // keys type there.
  screen->reset();
  RunCmd(screen->init());
  Type("pw");
  EXPECT_EQ(screen->email, "ann@acme.test");
  EXPECT_EQ(screen->password, "pw");
  EXPECT_FALSE(Shows("pw"));  // masked
}

TEST_F(AuthScreenTest, RequiredFieldsNameThemselves) {
  RunCmd(Press("enter"));
  EXPECT_TRUE(Shows("Email is required"));
  // An email made only of spaces counts as empty once trimmed.
  Type("   ");
  RunCmd(Press("enter"));
  EXPECT_TRUE(Shows("Email is required"));  // blank after trimming
  Type("a@b.c");
  RunCmd(Press("enter"));
  // The first enter moves to the password field. The second submits with an empty password, which
  // is rejected before busy is set.
  RunCmd(Press("enter"));
  EXPECT_TRUE(Shows("Password is required"));
  EXPECT_FALSE(screen->busy);

  RunCmd(screen->switchMode(1));
  RunCmd(Press("enter"));
  EXPECT_TRUE(Shows("Company name is required"));
  RunCmd(screen->switchMode(2));
  // The server field starts filled with the current server, and ctrl+u empties it.
  Press("ctrl+u");
  RunCmd(Press("enter"));
  EXPECT_TRUE(Shows("Server is required"));
}

// Length is counted in bytes, not characters. "ééé" is 3 × 2 = 6 UTF-8 bytes and is rejected;
// "éééé" is 8 bytes and passes.
TEST_F(AuthScreenTest, NewPasswordNeedsEightBytesAndAMatchingConfirmation) {
  struct Case {
    std::string password;
    bool accepted;
  } cases[] = {
      {"1234567", false},
      {"12345678", true},
      {"ééé", false},  // three characters, six bytes
      {"éééé", true},  // four characters, eight bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    RunCmd(screen->switchMode(1));
    Type("Acme");
    RunCmd(Press("enter"));
    Type("ann@acme.test");
    RunCmd(Press("enter"));
    Type(c.password);
    RunCmd(Press("enter"));
    // A short password is rejected on the password field itself. An accepted one moves focus to
    // the confirmation field.
    EXPECT_EQ(Shows("use at least 8 characters"), !c.accepted);
    if (!c.accepted) continue;
    // The confirmation gets an extra "x" so it does not match, and nothing is submitted. One
    // backspace removes the "x", leaving it equal to the password.
    Type(c.password + "x");
    RunCmd(Press("enter"));
    EXPECT_TRUE(Shows("passwords don't match"));
    EXPECT_FALSE(screen->busy);
    Press("backspace");
    EXPECT_EQ(screen->confirm, c.password);
  }
}

// The members of the last request body that the fake server received.
std::map<std::string, std::string> SentFields(const FakeServer& server) {
  std::map<std::string, std::string> out;
  auto doc = base::json::Parse(server.Last().body);
  if (!doc) return out;
  // Returns an empty map if the body is not JSON. A member whose value is not a string comes back
  // as an empty string.
  for (const auto& [k, v] : doc->Root().Members()) out[std::string(k)] = v.AsString().value_or("");
  return out;
}

TEST_F(AuthScreenTest, SignInSendsTrimmedEmailAndExactPassword) {
  FakeServer server;
  server.Handle("POST", "/api/v1/auth/login",
                Answer::JSON(200, R"({"token":"tok","user":{"email":"ann@acme.test",)"
                                  R"("tenantName":"Acme"}})"));
  Open(server.URL(), false);
  // The email is typed with spaces around it, and so is the password. The test expects the
  // password to be sent exactly as typed.
  Type("  ann@acme.test ");
  RunCmd(Press("enter"));
  Type(" pass word ");
  term::Cmd cmd = Press("enter");
  ASSERT_TRUE(screen->busy);
  EXPECT_TRUE(Shows("◌ Signing in…"));
  // The request is made only when the command runs, so nothing has reached the server yet.
  EXPECT_EQ(server.RequestCount(), 0u);  // sent by the command, off the loop

  auto msgs = RunCmd(cmd);
  const auto* done = Find<AuthDoneMsg>(msgs);
  ASSERT_NE(done, nullptr);
  EXPECT_FALSE(done->err.has_value());
  ASSERT_NE(done->res, nullptr);
  EXPECT_EQ(done->res->Token, "tok");
  EXPECT_EQ(done->res->User.TenantName, "Acme");
  // The reply carries the server it was sent to, alongside the token and user.
  EXPECT_EQ(done->server, server.URL());
  EXPECT_EQ(SentFields(server), (std::map<std::string, std::string>{{"email", "ann@acme.test"},
                                                                    {"password", " pass word "}}));
}

TEST_F(AuthScreenTest, SignUpSendsTrimmedCompanyAndEmail) {
  FakeServer server;
  server.Handle("POST", "/api/v1/auth/signup",
                Answer::JSON(201, R"({"token":"t2","user":{"email":"ann@acme.test"}})"));
  Open(server.URL(), false);
  RunCmd(Press("ctrl+n"));
  // Fills company, email and password, each followed by enter. The confirmation is then typed and
  // submitted.
  for (const char* value : {" Acme Tools ", " ann@acme.test", "pässwörd"}) {
    Type(value);
    RunCmd(Press("enter"));
  }
  Type("pässwörd");
  term::Cmd cmd = Press("enter");
  ASSERT_TRUE(screen->busy);
  EXPECT_TRUE(Shows("◌ Creating your organization…"));

  auto msgs = RunCmd(cmd);
  const auto* done = Find<AuthDoneMsg>(msgs);
  ASSERT_NE(done, nullptr);
  ASSERT_NE(done->res, nullptr);
  EXPECT_EQ(done->res->Token, "t2");
  EXPECT_EQ(SentFields(server), (std::map<std::string, std::string>{{"companyName", "Acme Tools"},
                                                                    {"email", "ann@acme.test"},
                                                                    {"password", "pässwörd"}}));
}

TEST_F(AuthScreenTest, KeysAreIgnoredWhileARequestIsInFlight) {
  Open("http://127.0.0.1:9", true);
  Type("ann@acme.test");
  RunCmd(Press("enter"));
  Type("pw");
  term::Cmd request = Press("enter");
  // A valid submit returns a command. Every key pressed after it returns no command and leaves the
  // mode, busy flag and fields as they were.
  ASSERT_TRUE(request);
  ASSERT_TRUE(screen->busy);
  for (const char* key : {"esc", "ctrl+n", "ctrl+s", "enter", "x", "backspace"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(Press(key));
    EXPECT_EQ(screen->mode, 0);
    EXPECT_TRUE(screen->busy);
  }
  EXPECT_EQ(screen->email, "ann@acme.test");
  EXPECT_EQ(screen->password, "pw");
}

TEST_F(AuthScreenTest, FailedRequestIsShownUnderTheBoxAndTheFormStartsAgain) {
  FakeServer server;
  server.Handle("POST", "/api/v1/auth/login",
                Answer::JSON(401, R"({"detail":"Wrong email or password.\u001b[2J"})"));
  Open(server.URL(), false);
  Type("ann@acme.test");
  RunCmd(Press("enter"));
  Type("wrong-pw");
  auto msgs = RunCmd(Press("enter"));
  const auto* done = Find<AuthDoneMsg>(msgs);
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->err.has_value());
  EXPECT_EQ(done->res, nullptr);

  // What the shell does with a failed answer.
  screen->failed(*done->err);
  // failed takes the error the way the shell would pass it on. init then runs again so focus is
  // placed for another try.
  RunCmd(screen->init());
  EXPECT_FALSE(screen->busy);
  EXPECT_EQ(screen->password, "");
  EXPECT_EQ(screen->email, "ann@acme.test");
  std::string raw = screen->view(100, 40);
  EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);  // the service's text is inert
  auto lines = PlainLines(raw);
  size_t box = 0, status = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Records the last line that holds the box's bottom corner and the line that holds the error.
    // The error must come after the box.
    if (lines[i].find("╰") != std::string::npos) box = i;
    if (lines[i].find("✗ Wrong email or password.") != std::string::npos) status = i;
  }
  EXPECT_GT(status, box);
  EXPECT_GT(box, 0u);
  EXPECT_FALSE(Shows("server 127.0.0.1"));

  // The cursor is back in the password field, ready for another try.
  Type("right-pw");
  EXPECT_EQ(screen->password, "right-pw");
  EXPECT_EQ(screen->email, "ann@acme.test");
}

TEST_F(AuthScreenTest, ServerModeChangesTheServerOnlyOnEnter) {
  Open("https://api.tallybrook.io", false);
  // The server label shows the host without its scheme.
  EXPECT_TRUE(Shows("server api.tallybrook.io"));
  RunCmd(Press("ctrl+s"));
  // Entering server mode copies the current server into the editable serverIn.
  EXPECT_EQ(screen->serverIn, "https://api.tallybrook.io");
  Type("x");
  // esc throws the edit away, and the server stays unchanged.
  RunCmd(Press("esc"));
  EXPECT_EQ(screen->mode, 0);
  EXPECT_EQ(screen->server, "https://api.tallybrook.io");

  // ctrl+s again resets what was being edited.
  RunCmd(Press("ctrl+s"));
  Type("junk");
  // Pressing ctrl+s again in server mode reloads serverIn from server, dropping "junk".
  RunCmd(Press("ctrl+s"));
  EXPECT_EQ(screen->serverIn, "https://api.tallybrook.io");

  Press("ctrl+u");
  Type("licensing.example.com:8443");
  auto msgs = RunCmd(Press("enter"));
  EXPECT_EQ(Find<AuthDoneMsg>(msgs), nullptr);  // nothing is sent
  EXPECT_EQ(screen->mode, 0);
  EXPECT_EQ(screen->server, "https://licensing.example.com:8443");
  EXPECT_TRUE(Shows("server licensing.example.com:8443"));
}

TEST_F(AuthScreenTest, ViewCentresEveryLineWithTheNote) {
  // The note carries a window-title control sequence that the view must strip from its raw output.
  screen->note = "Your session for Acme\x1b]0;pwned\x07 expired. Sign in again.";
  std::string raw = screen->view(120, 50);
  EXPECT_EQ(raw.find("\x1b]0;"), std::string::npos);
  auto lines = PlainLines(raw);
  ASSERT_EQ(lines.size(), 50u);
  auto centre = [](const std::string& l) {
    size_t first = l.find_first_not_of(' ');
    size_t last = l.find_last_not_of(' ');
    int left = term::Width(l.substr(0, first));
    int right = term::Width(l.substr(last + 1));
    // The width of the left padding minus the right padding, in terminal columns. For example, 10
    // spaces on the left and 12 on the right gives -2, which is just within the tolerance.
    return left - right;
  };
  int seen = 0, top = -1, bottom = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Every line, blank or not, is padded to the full 120 columns.
    EXPECT_EQ(term::Width(lines[i]), 120) << i;
    if (lines[i].find_first_not_of(' ') == std::string::npos) continue;
    if (top < 0) top = static_cast<int>(i);
    bottom = static_cast<int>(i);
    for (const char* t :
         {"t a l l y b r o o k", "●", "License management, from your terminal.",
          "› Your session for Acme", "╭──────", "server 127.0.0.1:9", "enter continue"}) {
      if (lines[i].find(t) != std::string::npos) {
        // Lines are centred in the block and the block in the screen: two roundings.
        EXPECT_LE(std::abs(centre(lines[i])), 2) << lines[i];
        ++seen;
      }
    }
  }
  // Seven matches in total, one for each marker.
  EXPECT_EQ(seen, 7);
  // The blank rows above the block (top) and below it (49 - bottom) may differ by at most one.
  EXPECT_LE(std::abs(top - (49 - bottom)), 1);  // the block sits in the middle
}

}  // namespace
}  // namespace tallybrook::tui
