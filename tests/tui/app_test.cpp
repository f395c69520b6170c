// The shell driven with messages: screens, the order of the key rules, toasts, accounts and the
// frame's geometry.

#include "tui/app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/version.h"
#include "support/app_harness.h"
#include "term/text.h"
#include "tui/auth_screen.h"

namespace tallybrook::tui {
namespace {

using testing::Find;
using testing::Harness;
using testing::IsQuit;
using testing::MakeAccount;
using testing::RunCmd;

// Substring check behind every assertion on rendered text; it says nothing about where on the
// screen the text sits.
bool Has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

api::Me User(const std::string& org = "Acme Tools", const std::string& email = "ann@acme.test") {
  api::Me me;
  me.Email = email;
  me.Name = "Ann";
  me.Role = "admin";
  me.TenantName = org;
  me.PlanName = "Growth";
  me.Permissions = {"licenses.read"};
  return me;
}

// Wraps a user as a successful fetch answer with the account field left at its default, unlike the
// stale answer in UserFetch, which names another session's id so the app drops it.
MeMsg Arrived(const api::Me& me) { return MeMsg{.me = std::make_shared<const api::Me>(me)}; }

TEST(AppStart, OpensTheScreenTheStoreCallsFor) {
  {
    // An empty store opens a sign-in that cannot be cancelled, since there is no session to go
    // back to.
    Harness h;
    h.Start();
    EXPECT_EQ(h.app->screen(), App::kSignIn);
    EXPECT_FALSE(h.app->auth()->canCancel);
    EXPECT_EQ(h.app->auth()->note, "");
    EXPECT_EQ(h.app->session(), nullptr);
  }
  {
    // One saved, valid account opens the main screen at once, before the user is fetched, with the
    // client's user agent carrying the build version.
    Harness h({MakeAccount("ann@acme.test", "Acme")});
    h.Start();
    EXPECT_EQ(h.app->screen(), App::kMain);
    ASSERT_NE(h.app->session(), nullptr);
    EXPECT_EQ(h.app->session()->me, nullptr);
    EXPECT_EQ(h.app->session()->client->UserAgent, std::string("tallybrook-cli/") + base::kVersion);
    EXPECT_EQ(h.app->active(), 0);
    EXPECT_TRUE(Has(h.Screen(), "Loading your organization…"));
  }
  {
    // The fourth MakeAccount argument marks the account expired: sign-in is prefilled from it, and
    // its saved server wins over the flag server passed to Start.
    Harness h({MakeAccount("ann@acme.test", "Acme", "http://old.test", true)});
    h.Start(100, 30, "http://flag.test");
    EXPECT_EQ(h.app->screen(), App::kSignIn);
    EXPECT_FALSE(h.app->auth()->canCancel);
    EXPECT_EQ(h.app->auth()->email, "ann@acme.test");
    EXPECT_EQ(h.app->auth()->server, "http://old.test");
    EXPECT_EQ(h.app->auth()->note, "Your session for Acme expired. Sign in again.");
  }
  {
    // A current id that matches no saved account: nobody is signed in.
    Harness h({MakeAccount("ann@acme.test", "Acme")}, "bob@x.test @ nowhere");
    // The second Harness argument sets the store's current id; with no account bearing it, the app
    // does not fall back to the one saved account.
    h.Start();
    EXPECT_EQ(h.app->screen(), App::kSignIn);
  }
}

TEST(AppStart, SignInServerComesFromTheFlagThenTheDefault) {
  Harness flag;
  flag.Start(100, 30, "http://flag.test");
  EXPECT_EQ(flag.app->auth()->server, "http://flag.test");
  // With neither a flag nor a saved account, the sign-in form offers config::DefaultServer().
  Harness none;
  none.Start();
  EXPECT_EQ(none.app->auth()->server, config::DefaultServer());
}

// --account and an explicit --server pick the saved account the app starts as, as they do for
// the commands; the file's current account stays what it was.
TEST(AppStart, TheAccountAndServerFlagsPickTheAccount) {
  const config::Account ann = MakeAccount("ann@acme.test", "Acme", "http://a.test");
  const config::Account bob = MakeAccount("bob@globex.test", "Globex", "http://b.test");
  const config::Account cat = MakeAccount("cat@initech.test", "Initech", "http://b.test");
  const config::Account dan = MakeAccount("dan@hooli.test", "Hooli", "http://b.test", true);
  // Each row gives the --account and --server values, then either the e-mail the session starts
  // as, or the sign-in server and e-mail expected, or the exact refusal text; fields left out of a
  // row stay empty.
  struct Case {
    std::string account, server;
    std::string startsAs;  // the session's e-mail; empty for the sign-in screen
    std::string signInServer, signInEmail, refused;
  };
  const std::vector<Case> cases = {
      {"Globex", "", bob.Email},
      {"bob@globex.test", "", bob.Email},
      {"", "http://b.test", bob.Email},  // ann, the current one, is not on it
      {"", "http://a.test/", ann.Email},
      {"initech", "http://b.test", cat.Email},
      {"Hooli", "", "", "http://b.test", dan.Email},  // expired: sign in again as Dan
      {"", "http://c.test", "", "http://c.test", ""},
      {"Nobody", "", "", "", "", "no saved account matches \"Nobody\". See `tallybrook switch`"},
      {"Initech", "http://a.test", "", "", "",
       "no saved account on http://a.test (--server) matches \"Initech\". See `tallybrook switch`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account + " " + c.server);
    // Each case gets a fresh harness, so a sign-in or save in one case cannot carry into the next.
    Harness h({ann, bob, cat, dan});
    h.options.Account = c.account;
    h.options.ServerFlag = c.server;
    // startAccount is checked on its own first; rows with a refusal stop here and never start the
    // app.
    auto chosen = startAccount(*h.cfg, h.options);
    if (!c.refused.empty()) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().Text(), c.refused);
      continue;
    }
    ASSERT_TRUE(chosen) << chosen.error().Text();
    // Start gets the server flag after config::NormalizeServer; an empty string means no flag was
    // given.
    h.Start(100, 30, c.server.empty() ? "" : config::NormalizeServer(c.server));
    if (!c.startsAs.empty()) {
      ASSERT_EQ(h.app->screen(), App::kMain);
      EXPECT_EQ(h.app->session()->account.Email, c.startsAs);
    } else {
      ASSERT_EQ(h.app->screen(), App::kSignIn);
      EXPECT_EQ(h.app->auth()->server, c.signInServer);
      EXPECT_EQ(h.app->auth()->email, c.signInEmail);
    }
    EXPECT_EQ(h.Saved().Current, ann.ID()) << "the flags do not change the current account";
  }
}

TEST(AppFrame, GeometryOfTheMainScreen) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  // newApp without Start: no WindowSizeMsg has arrived, so View has no size to lay out and returns
  // an empty string.
  h.app = newApp(h.cfg, Options{.Version = base::kVersion}, h.world);
  EXPECT_EQ(h.app->View(), "") << "nothing before the first window size";

  // At 200 by 40 the 112-cell frame is centred: (200 - 112) / 2 = 44 blank cells on its left, and
  // all 40 rows are drawn.
  h.Send(term::WindowSizeMsg{200, 40});
  auto lines = term::Lines(h.Screen());
  ASSERT_EQ(lines.size(), 40u);
  for (const auto& line : lines) {
    EXPECT_LE(term::Width(line), 200);
    EXPECT_EQ(line.substr(0, 44), std::string(44, ' ')) << "centred: 44 blank cells on the left";
  }
  // The rules span exactly the 112 cells of the frame.
  EXPECT_EQ(term::Width(term::StripANSI(h.app->footer(112))), 112);
  // Row 3 is the rule under the header. substr(44) is a byte offset that works only because the 44
  // leading cells are single-byte spaces, while each "─" takes several bytes.
  EXPECT_EQ(lines[3].substr(44), [] {
    std::string r;
    for (int i = 0; i < 112; ++i) r += "─";
    return r;
  }());

  // At 8 rows the expected count is a 3-line header, a body held at its 3-line minimum and a
  // 2-line footer.
  h.Send(term::WindowSizeMsg{80, 8});
  lines = term::Lines(h.Screen());
  EXPECT_EQ(lines.size(), 3u + 3u + 2u)
      << "a body of 3 lines even when the terminal is smaller, under a closer set header";
}

TEST(AppFrame, HeaderShowsTheUserOnceKnownAndTheActiveTab) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  // Before the user arrives, the header falls back to the saved account's org name, and the tab
  // bar lists each tab's shortcut letter.
  h.Start(100, 30);
  std::string before = h.Screen();
  EXPECT_TRUE(Has(before, "Acme"));
  EXPECT_TRUE(Has(before, "o overview   p products   l licenses   k api keys   a account"));
  // The fetched user replaces that with org · plan · e-mail, taken from User().
  h.Send(Arrived(User("Acme Tools")));
  std::string after = h.Screen();
  EXPECT_TRUE(Has(after, "Acme Tools · Growth · ann@acme.test")) << after;
  EXPECT_TRUE(Has(after, "Here's Acme Tools.")) << "the overview greets the organization";
  EXPECT_FALSE(Has(after, "Loading your organization…"));
}

TEST(AppFrame, FooterDropsTabHintsFromTheEndToFit) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start(100, 30);
  // The hints checked are those of the account tab; footer(width) renders at any frame width
  // without a resize.
  h.Key("a");
  std::string wide = term::StripANSI(h.app->footer(112));
  EXPECT_TRUE(Has(wide,
                  "enter switch  ·  n add account  ·  x sign out  ·  b open in browser"
                  "  ·  ? help  ·  q quit"))
      << wide;
  // At 60 cells, tab hints are dropped from the end until the rest fits: sign out and open in
  // browser go, while "? help" and "q quit" stay.
  std::string narrow = term::StripANSI(h.app->footer(60));
  EXPECT_TRUE(Has(narrow, "enter switch  ·  n add account  ·  ? help  ·  q quit")) << narrow;
  EXPECT_FALSE(Has(narrow, "sign out"));
  // At 16 cells even the fixed hints are cut with an ellipsis; the second line measures one blank
  // plus 16 - 2 = 14 cells, 15 in all.
  std::string tiny = term::StripANSI(h.app->footer(16));
  EXPECT_TRUE(Has(tiny, "? help  ·  q")) << tiny;
  EXPECT_TRUE(Has(tiny, "…")) << tiny;
  EXPECT_EQ(term::Width(term::Lines(tiny)[1]), 15) << "one blank and width - 2 cells";

  // The help box lists every hint of the tab, whatever the footer dropped (some of them
  // below its fold on this screen).
  h.Key("?");
  // helpLines is read directly, so every line is checked, not only what fits on the screen.
  std::string help;
  for (const auto& line : h.app->helpLines()) help += term::StripANSI(line) + "\n";
  for (const char* label :
       {"switch", "add account", "sign out", "open in browser", "go to licenses",
        "next / previous tab", "Every action also exists as a command"}) {
    EXPECT_TRUE(Has(help, label)) << label;
  }
}

// Five tabs, indices 0 to 4. From 0, shift+tab and left both wrap to 4, tab and right step
// forward, and the letters o p l k a jump straight to 0 through 4.
TEST(AppKeys, TabMovementWrapsAndShortcutsJump) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  struct Step {
    std::string key;
    int active;
  };
  for (const Step& s : std::vector<Step>{{"shift+tab", 4},
                                         {"tab", 0},
                                         {"right", 1},
                                         {"left", 0},
                                         {"left", 4},
                                         {"l", 2},
                                         {"k", 3},
                                         {"o", 0},
                                         {"a", 4},
                                         {"p", 1}}) {
    h.Key(s.key);
    EXPECT_EQ(h.app->active(), s.active) << s.key;
  }
  // GotoMsg names a tab by its label; an unknown label leaves the active tab where it was.
  h.Send(GotoMsg{.tab = "api keys"});
  EXPECT_EQ(h.app->active(), 3);
  h.Send(GotoMsg{.tab = "nowhere"});
  EXPECT_EQ(h.app->active(), 3);
}

TEST(AppKeys, QuitHelpAndCtrlC) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  // q and ctrl+c both quit from the plain main screen.
  EXPECT_TRUE(IsQuit(h.Key("q")));
  EXPECT_TRUE(IsQuit(h.Key("ctrl+c")));

  // Opening help returns no command; while it is open, even q only closes it.
  EXPECT_EQ(h.Key("?"), nullptr);
  EXPECT_TRUE(h.app->helpOpen());
  EXPECT_TRUE(Has(h.Screen(), "On this tab"));
  EXPECT_EQ(h.Key("q"), nullptr) << "any key only closes the help";
  EXPECT_FALSE(h.app->helpOpen());
}

// Keys tried against an open confirmation: y, Y and enter accept and call yes once; n, N, q and
// esc close without calling it; x and tab are swallowed, leaving it open and the active tab at 0.
TEST(AppKeys, ConfirmationTakesKeysFirst) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  h.Send(Arrived(User()));
  struct Case {
    std::string key;
    bool closes;
    bool says_yes;
  };
  for (const Case& c : std::vector<Case>{{"y", true, true},
                                         {"Y", true, true},
                                         {"enter", true, true},
                                         {"n", true, false},
                                         {"N", true, false},
                                         {"q", true, false},
                                         {"esc", true, false},
                                         {"x", false, false},
                                         {"tab", false, false}}) {
    // Counts calls of this case's yes callback only.
    int yes = 0;
    h.Send(ConfirmMsg{
        .title = "Revoke it?", .body = "Their app is told.", .yes = [&yes]() -> term::Cmd {
          ++yes;
          return nullptr;
        }});
    ASSERT_NE(h.app->confirmOpen(), nullptr);
    EXPECT_TRUE(Has(h.Screen(), "Revoke it?"));
    term::Cmd cmd = h.Key(c.key);
    EXPECT_FALSE(IsQuit(cmd)) << c.key;
    EXPECT_EQ(h.app->confirmOpen() == nullptr, c.closes) << c.key;
    EXPECT_EQ(yes, c.says_yes ? 1 : 0) << c.key;
    EXPECT_EQ(h.app->active(), 0) << c.key;
    // Update is called directly with esc so that a box left open by a swallowed key is closed
    // before the next case.
    h.app->Update(term::KeyMsg{.name = "esc"});
  }
}

TEST(AppKeys, DangerConfirmationTitleIsBoldBad) {
  // Profile and background are process-wide; the profile is set back to Ascii at the end, which a
  // failed EXPECT still reaches because it does not return.
  term::SetProfile(term::Profile::TrueColor);
  term::SetDarkBackground(true);
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  h.Send(ConfirmMsg{.title = "Revoke it?", .danger = true});
  std::string raw = h.app->View();
  // Bold and the 24-bit foreground may come in either order inside the SGR sequence, so both
  // spellings are accepted.
  EXPECT_TRUE(Has(raw, "\x1b[1;38;2;228;101;101mRevoke it?") ||
              Has(raw, "\x1b[38;2;228;101;101;1mRevoke it?"))
      << raw;
  term::SetProfile(term::Profile::Ascii);
}

TEST(AppKeys, SecretOverlayCopiesAndCloses) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  h.Send(Arrived(User()));
  // Each pass closes the secret with a different key; the harness is reused, so each pass sets the
  // busy line again first.
  for (const std::string close : {"q", "esc", "enter"}) {
    h.Send(BusyMsg{.text = "Creating key…"});
    h.Send(SecretMsg{.title = "API key created", .value = "tb_live_SECRET", .note = "Shown once."});
    EXPECT_EQ(h.app->busyLine(), "") << "a secret clears the busy line";
    std::string screen = h.Screen();
    EXPECT_TRUE(Has(screen, "tb_live_SECRET"));
    EXPECT_TRUE(Has(screen, "c copy  ·  enter done"));

    // RunCmd runs the command c returned and collects its messages, while h.copied holds what was
    // copied.
    auto msgs = RunCmd(h.Key("c"));
    ASSERT_EQ(h.copied.size(), 1u);
    EXPECT_EQ(h.copied[0], "tb_live_SECRET");
    const auto* t = Find<ToastMsg>(msgs);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "Copied to your clipboard.");
    EXPECT_NE(h.app->secretOpen(), nullptr) << "copying keeps it open";
    h.copied.clear();

    // Without a clipboard tool the terminal's own sequence goes out with the toast, as raw
    // bytes for the program to write between frames.
    h.clipboardSequence = "\x1b]52;c;dGJfbGl2ZV9TRUNSRVQ=\x07";
    auto fallback = RunCmd(h.Key("c"));
    const auto* raw = Find<term::RawMsg>(fallback);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->bytes, h.clipboardSequence);
    const auto* sent = Find<ToastMsg>(fallback);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->text, "Sent to your terminal's clipboard.") << "not claimed as copied";
    h.clipboardSequence.clear();
    h.copied.clear();

    // Keys other than c and the closing ones return nothing and leave the secret shown.
    EXPECT_EQ(h.Key("x"), nullptr);
    EXPECT_NE(h.app->secretOpen(), nullptr);
    h.Key(close);
    EXPECT_EQ(h.app->secretOpen(), nullptr) << close;
  }
}

TEST(AppKeys, OverlaysAnswerInOrderFormConfirmSecretHelp) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  h.Send(Arrived(User()));
  // The overlays are stacked as help, then secret, then confirmation. Each close reveals the one
  // below: n declines the confirmation, enter finishes the secret, and any key closes help.
  h.Key("?");
  h.Send(SecretMsg{.title = "Key", .value = "v1"});
  h.Send(ConfirmMsg{.title = "Sure?"});
  EXPECT_TRUE(Has(h.Screen(), "Sure?"));
  h.Key("n");
  EXPECT_TRUE(Has(h.Screen(), "v1"));
  h.Key("enter");
  EXPECT_TRUE(Has(h.Screen(), "On this tab"));
  h.Key("x");
  EXPECT_FALSE(h.app->helpOpen());
}

TEST(AppKeys, CapturingTabGetsEveryKeyButCtrlC) {
  Harness h({MakeAccount("ann@acme.test", "Acme Tools"), MakeAccount("bob@b.test", "Beta")});
  h.Start();
  h.Key("a");
  // On the account tab (index 4), "/" puts the page in capturing mode; from then on q, ?, tab and
  // letter shortcuts reach the page instead of the shell.
  h.Key("/");
  ASSERT_TRUE(h.app->pages()[4]->capturing());
  for (const std::string k : {"q", "?", "tab", "l", "A", "C"}) {
    EXPECT_FALSE(IsQuit(h.Key(k))) << k;
  }
  EXPECT_EQ(h.app->active(), 4);
  EXPECT_FALSE(h.app->helpOpen());
  // ctrl+c alone still quits while the page is capturing.
  EXPECT_TRUE(IsQuit(h.Key("ctrl+c")));
}

TEST(AppKeys, RefreshWithAndWithoutTheUser) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  // No user yet: the user is fetched again and no toast is shown.
  h.Send(MeMsg{.err = base::Error("the server could not be reached")});
  EXPECT_TRUE(Has(h.Screen(), "the server could not be reached"));
  EXPECT_TRUE(Has(h.Screen(), "ctrl+r try again  ·  a accounts  ·  q quit"));
  // ctrl+r clears the shown error at once, before any new answer arrives.
  auto msgs = RunCmd(h.Key("ctrl+r"));
  EXPECT_EQ(h.app->meErr(), "");
  EXPECT_EQ(h.app->toastShown().text, "");
  ASSERT_NE(Find<MeMsg>(msgs), nullptr) << "the fetch ran again";
  EXPECT_TRUE(Find<MeMsg>(msgs)->err.has_value()) << "nothing listens on the test server";
  for (const auto& m : msgs) h.Send(m);  // the answers are in: the requests are done

  h.Send(Arrived(User()));
  // Nothing answers on the test server: the overview's reload fails and says no "Refreshed.".
  int id = h.app->toastID();
  term::Cmd reload = h.Key("ctrl+r");
  EXPECT_NE(reload, nullptr);
  EXPECT_EQ(h.app->toastID(), id) << "nothing has come back yet";
  // Once the reload's answer is delivered, the failed load shows a toast other than "Refreshed.".
  h.Deliver(reload);
  EXPECT_NE(h.app->toastShown().text, "Refreshed.");
  // The account tab loads nothing from the server: refreshed at once.
  h.Key("a");
  EXPECT_NE(h.Key("ctrl+r"), nullptr);
  EXPECT_EQ(h.app->toastShown().text, "Refreshed.");
}

TEST(AppToasts, ANewerToastReplacesTheOlderAndItsTimer) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  h.Send(Arrived(User()));
  // A busy line shows with a ◌ mark until a toast replaces it.
  h.Send(BusyMsg{.text = "Revoking…"});
  EXPECT_TRUE(Has(h.Screen(), "◌ Revoking…"));
  h.Send(ToastMsg{.text = "First."});
  EXPECT_EQ(h.app->busyLine(), "");
  // Toast ids count up by one per toast, so a clear carrying the first id is ignored once the
  // second (first + 1) is showing.
  int first = h.app->toastID();
  h.Send(ToastMsg{.text = "Second failed.", .bad = true});
  int second = h.app->toastID();
  EXPECT_EQ(second, first + 1);
  EXPECT_TRUE(Has(h.Screen(), "✗ Second failed."));
  h.Send(ClearToastMsg{.id = first});
  EXPECT_EQ(h.app->toastShown().text, "Second failed.") << "the older timer changes nothing";
  // The busy line takes the toast's place on screen; the toast is cleared later by its own id.
  h.Send(BusyMsg{.text = "Loading…"});
  EXPECT_TRUE(Has(h.Screen(), "◌ Loading…")) << "busy hides the toast";
  EXPECT_FALSE(Has(h.Screen(), "Second failed."));
  h.Send(ClearToastMsg{.id = second});
  EXPECT_EQ(h.app->toastShown().text, "");
}

TEST(AppFailures, FailedSendsRefusedSessionsToSignInAndOthersToAToast) {
  // failed turns status 401 into ExpiredMsg and any other error into a bad toast with the wrapped
  // "context: cause" text and no reload.
  base::Error refused("your session has expired", 401);
  EXPECT_EQ(failed(refused).type(), typeid(ExpiredMsg));
  auto other = failed(base::Error::Wrap("listing licenses", base::Error("server said no", 500)));
  const auto* t = std::any_cast<ToastMsg>(&other);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "listing licenses: server said no");
  EXPECT_TRUE(t->bad);
  EXPECT_FALSE(t->reload);
}

TEST(AppFailures, ExpiredSessionReturnsToSignInWithTheEmail) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  h.Send(BusyMsg{.text = "Loading…"});
  // ExpiredMsg drops the busy line and opens a sign-in that cannot be cancelled, prefilled with
  // the session's e-mail.
  h.Send(ExpiredMsg{});
  EXPECT_EQ(h.app->screen(), App::kSignIn);
  EXPECT_EQ(h.app->busyLine(), "");
  EXPECT_FALSE(h.app->auth()->canCancel);
  EXPECT_EQ(h.app->auth()->email, "ann@acme.test");
  EXPECT_EQ(h.app->auth()->note, "Your session expired. Sign in again.");
  EXPECT_TRUE(Has(h.Screen(), "Your session expired. Sign in again."));
}

TEST(AppFailures, UserFetch) {
  Harness h({MakeAccount("ann@acme.test", "Old name")});
  h.Start();
  // Refused: an ExpiredMsg follows.
  auto msgs = RunCmd(h.Send(MeMsg{.err = base::Error("no", 401)}));
  EXPECT_NE(Find<ExpiredMsg>(msgs), nullptr);
  EXPECT_EQ(h.app->screen(), App::kMain);

  // An answer for another account (an earlier session's) is dropped.
  auto stale = Arrived(User("Other org"));
  stale.account = "someone@else.test @ 127.0.0.1:9";
  h.Send(stale);
  EXPECT_EQ(h.app->session()->me, nullptr);

  // The user refreshes the saved account and the file.
  h.Deliver(h.Send(Arrived(User("Acme Tools"))));
  ASSERT_NE(h.app->session()->me, nullptr);
  EXPECT_EQ(h.app->session()->account.OrgName, "Acme Tools");
  EXPECT_EQ(h.app->session()->account.Plan, "Growth");
  auto saved = h.Saved();
  ASSERT_EQ(saved.Accounts.size(), 1u);
  EXPECT_EQ(saved.Accounts[0].OrgName, "Acme Tools");
  EXPECT_EQ(saved.Accounts[0].Role, "admin");
  EXPECT_EQ(saved.Accounts[0].Plan, "Growth");
}

TEST(AppFailures, AccountTabStaysUsableWhenTheUserFetchFailed) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  // The fetch error is kept off the account tab, which still lists the saved accounts.
  h.Send(MeMsg{.err = base::Error("the server could not be reached")});
  h.Key("a");
  std::string screen = h.Screen();
  EXPECT_TRUE(Has(screen, "ACCOUNTS ON THIS COMPUTER")) << screen;
  EXPECT_FALSE(Has(screen, "the server could not be reached"));
}

TEST(AppAccounts, SwitchingToAnotherAccount) {
  Harness h({MakeAccount("ann@acme.test", "Acme"), MakeAccount("bob@beta.test", "Beta"),
             MakeAccount("cy@gone.test", "Gone", "http://gone.test", true)});
  h.Start();
  h.Send(Arrived(User("Acme")));
  h.Key("l");
  // Account ids take the form "email @ host:port"; Deliver runs the save, so the file's current id
  // changes as well.
  h.Deliver(h.Send(SwitchMsg{.id = "bob@beta.test @ 127.0.0.1:9"}));
  EXPECT_EQ(h.app->screen(), App::kMain);
  EXPECT_EQ(h.app->session()->account.Email, "bob@beta.test");
  EXPECT_EQ(h.app->session()->me, nullptr) << "a new session knows no user yet";
  EXPECT_EQ(h.app->active(), 0) << "fresh tabs";
  EXPECT_EQ(h.app->toastShown().text, "Switched to Beta.");
  EXPECT_EQ(h.Saved().Current, "bob@beta.test @ 127.0.0.1:9");

  // An expired one: a cancellable sign-in for it; esc returns to the unchanged main screen.
  h.Key("k");
  // An expired account is not switched to: a cancellable sign-in opens, prefilled with its e-mail
  // and server.
  h.Send(SwitchMsg{.id = "cy@gone.test @ gone.test"});
  EXPECT_EQ(h.app->screen(), App::kSignIn);
  EXPECT_TRUE(h.app->auth()->canCancel);
  EXPECT_EQ(h.app->auth()->email, "cy@gone.test");
  EXPECT_EQ(h.app->auth()->server, "http://gone.test");
  EXPECT_EQ(h.app->auth()->note, "Your session for Gone expired. Sign in again.");
  h.Send(AuthCancelMsg{});
  EXPECT_EQ(h.app->screen(), App::kMain);
  EXPECT_EQ(h.app->active(), 3);
  EXPECT_EQ(h.app->session()->account.Email, "bob@beta.test");

  // An id that matches no saved account changes nothing.
  h.Send(SwitchMsg{.id = "nobody"});
  EXPECT_EQ(h.app->session()->account.Email, "bob@beta.test");
}

TEST(AppAccounts, SigningOut) {
  const std::string ann = "ann@acme.test @ 127.0.0.1:9";
  const std::string bob = "bob@beta.test @ 127.0.0.1:9";
  {
    // Of an account not in use: the session stays.
    Harness h({MakeAccount("ann@acme.test", "Acme"), MakeAccount("bob@beta.test", "Beta")});
    h.Start();
    // The toast names the org signed out of, and the file is left with one account.
    h.Deliver(h.Send(SignOutMsg{.id = bob}));
    EXPECT_EQ(h.app->session()->account.Email, "ann@acme.test");
    EXPECT_EQ(h.app->toastShown().text, "Signed out of Beta.");
    EXPECT_EQ(h.Saved().Accounts.size(), 1u);
  }
  {
    // Of the one in use with others saved: the next current one takes over.
    Harness h({MakeAccount("ann@acme.test", "Acme"), MakeAccount("bob@beta.test", "Beta"),
               MakeAccount("cy@c.test", "Gamma")});
    h.Start();
    // Beta, the next saved account, becomes current in both the session and the file.
    h.Deliver(h.Send(SignOutMsg{.id = ann}));
    EXPECT_EQ(h.app->screen(), App::kMain);
    EXPECT_EQ(h.app->session()->account.Email, "bob@beta.test");
    EXPECT_EQ(h.app->toastShown().text, "Signed out of Acme. Now using Beta.");
    EXPECT_EQ(h.Saved().Current, bob);
  }
  {
    // Of the only one: the sign-in screen, and esc there ends the program.
    Harness h({MakeAccount("ann@acme.test", "Acme")});
    h.Start();
    // With nothing saved, the sign-in cannot be cancelled, and AuthCancelMsg returns the quit
    // command instead.
    h.Deliver(h.Send(SignOutMsg{.id = ann}));
    EXPECT_EQ(h.app->screen(), App::kSignIn);
    EXPECT_EQ(h.app->session(), nullptr);
    EXPECT_FALSE(h.app->auth()->canCancel);
    EXPECT_EQ(h.app->auth()->note, "Signed out of Acme. See you soon.");
    EXPECT_TRUE(h.Saved().Accounts.empty());
    EXPECT_TRUE(IsQuit(h.Send(AuthCancelMsg{})));
  }
  {
    // The next one has expired: sign in to it.
    Harness h({MakeAccount("ann@acme.test", "Acme"),
               MakeAccount("bob@beta.test", "Beta", "http://127.0.0.1:9", true)});
    h.Start();
    // The expired successor is not started: there is no session, and the sign-in is prefilled for
    // Bob with a note naming both orgs.
    h.Deliver(h.Send(SignOutMsg{.id = ann}));
    EXPECT_EQ(h.app->screen(), App::kSignIn);
    EXPECT_EQ(h.app->session(), nullptr);
    EXPECT_EQ(h.app->auth()->email, "bob@beta.test");
    EXPECT_EQ(h.app->auth()->note,
              "Signed out of Acme. Your session for Beta expired; sign in again.");
  }
}

// Another program signed the account out after the app loaded the file: switching to it says
// so, lists what the file holds now and sends nothing with the removed token.
TEST(AppAccounts, SwitchingToAnAccountSignedOutElsewhere) {
  const std::string bob = "bob@beta.test @ 127.0.0.1:9";
  Harness h({MakeAccount("ann@acme.test", "Acme"), MakeAccount("bob@beta.test", "Beta")});
  std::vector<std::string> tokens;
  // newClient is replaced so that every token a client is built with is recorded, letting the test
  // show that none is built for Bob.
  h.world->newClient = [&tokens](std::string_view server, std::string token) {
    tokens.push_back(token);
    return api::Client::New(server, std::move(token));
  };
  h.Start();
  h.Send(Arrived(User("Acme")));
  h.Key("a");
  // A second copy of the saved file stands in for the other program, removing Bob and saving while
  // the app still holds its own copy.
  config::Config other = h.Saved();
  other.Remove(bob);
  other.KeepTokensInFile();
  ASSERT_TRUE(other.Save());
  // Clients built before the switch do not count.
  tokens.clear();

  // The switch reads the file again, finds Bob gone, stays on Ann and shows a bad toast.
  h.Deliver(h.Send(SwitchMsg{.id = bob}));
  EXPECT_EQ(h.app->session()->account.Email, "ann@acme.test");
  EXPECT_EQ(h.app->toastShown().text, "Beta was signed out elsewhere: it is no longer saved here.");
  EXPECT_TRUE(h.app->toastShown().bad);
  EXPECT_TRUE(tokens.empty()) << "no client for the removed token";
  EXPECT_EQ(h.Saved().Current, "ann@acme.test @ 127.0.0.1:9");
  // The app's own store is replaced by what the file holds now, so the account list no longer
  // shows Bob.
  ASSERT_EQ(h.app->store().Accounts.size(), 1u);
  EXPECT_FALSE(Has(h.Screen(), "bob@beta.test")) << h.Screen();
}

// Saving waits for the file's lock in a command: while another program holds it the screen
// answers, and the busy line says what waits.
TEST(AppAccounts, AHeldLockDoesNotHoldTheScreen) {
  Harness h({MakeAccount("ann@acme.test", "Acme"), MakeAccount("bob@beta.test", "Beta")});
  h.Start();
  h.Send(Arrived(User("Acme")));
  h.Key("a");
  // The lock file sits next to the config file; holding it with flock(LOCK_EX) makes the app's
  // save wait.
  int fd = open((h.cfg->path() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // The switch comes back as a command that is not yet run, so nothing blocks and the session is
  // unchanged.
  term::Cmd save = h.Send(SwitchMsg{.id = "bob@beta.test @ 127.0.0.1:9"});
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(h.app->session()->account.Email, "ann@acme.test") << "nothing switched yet";
  // inFlight lists the busy text of each pending save.
  EXPECT_EQ(h.app->inFlight(), std::vector<std::string>{"Switching to Beta…"});
  h.Key("?");
  EXPECT_TRUE(h.app->helpOpen()) << "keys still work";
  // The lock is released and help is closed before the save is delivered, so the save can take the
  // lock when it runs.
  close(fd);  // the other program is done
  h.Key("esc");
  h.Deliver(save);
  EXPECT_EQ(h.app->session()->account.Email, "bob@beta.test");
  EXPECT_EQ(h.Saved().Current, "bob@beta.test @ 127.0.0.1:9");
}

// A token in the environment is used instead of any saved account, as the commands do.
TEST(AppStart, TokenFromTheEnvironment) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  // MapEnv stands in for the process environment and holds only the token variable.
  h.world->env = std::make_shared<base::MapEnv>(
      std::map<std::string, std::string>{{"TALLYBROOK_TOKEN", "env-token"}});
  h.options.Account = "Acme";  // a saved account is not used, whatever names it
  // The flag's server becomes the client's base URL, and the token comes from the environment
  // rather than from Acme's saved account.
  h.Start(100, 30, "http://flag.test");
  EXPECT_EQ(h.app->screen(), App::kMain);
  ASSERT_NE(h.app->session(), nullptr);
  EXPECT_EQ(h.app->session()->client->Token, "env-token");
  EXPECT_EQ(h.app->session()->client->BaseURL, "http://flag.test");
}

TEST(AppAccounts, AddingAnAccountCanBeCancelled) {
  Harness h({MakeAccount("ann@acme.test", "Acme", "http://own.test")});
  h.Start();
  // Tab 1 is made active before adding, to check that cancelling keeps it.
  h.Key("p");
  h.Send(AddAccountMsg{});
  EXPECT_EQ(h.app->screen(), App::kSignIn);
  EXPECT_TRUE(h.app->auth()->canCancel);
  EXPECT_EQ(h.app->auth()->email, "");
  // The new sign-in offers the current account's server; esc returns nullptr rather than quitting,
  // since a session exists.
  EXPECT_EQ(h.app->auth()->server, "http://own.test");
  EXPECT_EQ(h.app->auth()->note, "Add another account. esc goes back.");
  EXPECT_EQ(h.Send(AuthCancelMsg{}), nullptr);
  EXPECT_EQ(h.app->screen(), App::kMain);
  EXPECT_EQ(h.app->active(), 1);
}

TEST(AppAccounts, AnswersForTheSessionBehindASignInScreenStillArrive) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  // A toast is raised, then the sign-in covers the main screen; the toast's clear and the user
  // answer arrive while it is shown.
  h.Send(ToastMsg{.text = "Saved."});
  h.Send(AddAccountMsg{});
  h.Send(ClearToastMsg{.id = h.app->toastID()});
  h.Send(Arrived(User("Acme Tools")));
  EXPECT_EQ(h.app->screen(), App::kSignIn);
  EXPECT_FALSE(Has(h.Screen(), "Acme Tools")) << "the sign-in screen is what shows";
  // After cancelling, the user is set and the toast is gone: both messages reached the hidden
  // session.
  h.Send(AuthCancelMsg{});
  ASSERT_NE(h.app->session()->me, nullptr) << "not left loading forever";
  EXPECT_EQ(h.app->toastShown().text, "") << "the toast's timer was not lost";
  EXPECT_TRUE(Has(h.Screen(), "Acme Tools · Growth"));
}

TEST(AppAccounts, SignInAnswer) {
  Harness h;
  h.Start();
  // A failure stays on the sign-in screen with the message.
  h.Send(
      AuthDoneMsg{.server = "http://127.0.0.1:9", .err = base::Error("wrong email or password")});
  EXPECT_EQ(h.app->screen(), App::kSignIn);
  EXPECT_TRUE(Has(h.Screen(), "wrong email or password"));

  auto res = std::make_shared<api::AuthResponse>();
  res->Token = "tok";
  res->User = User("Acme Tools");
  // Saved in a command: the first of what the answer returns.
  term::Cmd all = h.Send(AuthDoneMsg{.res = res, .server = "http://127.0.0.1:9"});
  ASSERT_NE(all, nullptr);
  // Calling the batch command yields a BatchMsg whose cmds are its parts, in order.
  auto parts = std::any_cast<term::BatchMsg>(all());
  term::Cmd saveOf = parts.cmds.at(0);
  EXPECT_EQ(h.app->screen(), App::kMain);
  ASSERT_NE(h.app->session()->me, nullptr) << "the answer's user is known at once";
  EXPECT_EQ(h.app->toastShown().text, "Welcome, Acme Tools.");
  h.Deliver(saveOf);
  auto saved = h.Saved();
  ASSERT_EQ(saved.Accounts.size(), 1u);
  EXPECT_EQ(saved.Accounts[0].Email, "ann@acme.test");
  EXPECT_EQ(saved.Current, saved.Accounts[0].ID());

  // Without a sign-in screen, a late answer is ignored.
  h.Send(AuthDoneMsg{.err = base::Error("late")});
  EXPECT_EQ(h.app->screen(), App::kMain);
}

TEST(AppForms, FormOverlayTakesKeysAndEscCancels) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start();
  h.Send(Arrived(User()));
  // values is the string the input writes into through Value(values.get()), so typed keys can be
  // read back from it.
  auto values = std::make_shared<std::string>();
  int done = 0;
  auto form = std::make_shared<term::Form>(std::vector<term::Group>{
      term::Group({term::NewInput()->Title("Name")->Value(values.get())})});
  // Opening a form clears the busy line, as a secret does.
  h.Send(BusyMsg{.text = "Loading policies…"});
  h.Send(FormMsg{
      .title = "New product", .form = form, .values = values, .done = [&done](const Session&) {
        ++done;
        return term::Cmd();
      }});
  EXPECT_TRUE(h.app->formOpen());
  EXPECT_EQ(h.app->busyLine(), "");
  std::string screen = h.Screen();
  EXPECT_TRUE(Has(screen, "New product"));
  EXPECT_TRUE(Has(screen, "enter next  ·  shift+tab back  ·  esc cancel"));
  // q, ? and x are typed into the input instead of quitting, opening help or acting.
  for (const std::string k : {"q", "?", "x"}) h.Key(k);
  EXPECT_EQ(*values, "q?x") << "keys go into the form";
  EXPECT_TRUE(h.app->formOpen());
  EXPECT_FALSE(h.app->helpOpen());
  // With a single input, enter ends the form and calls done once with the session.
  h.Key("enter");
  EXPECT_FALSE(h.app->formOpen());
  EXPECT_EQ(done, 1);

  // A second form with no values; ctrl+c still quits from it, and esc closes it without calling
  // done or raising a toast.
  h.Send(FormMsg{.title = "Again",
                 .form = std::make_shared<term::Form>(
                     std::vector<term::Group>{term::Group({term::NewInput()->Title("Name")})}),
                 .done = [&done](const Session&) {
                   ++done;
                   return term::Cmd();
                 }});
  EXPECT_TRUE(IsQuit(h.Key("ctrl+c")));
  h.Key("esc");
  EXPECT_FALSE(h.app->formOpen());
  EXPECT_EQ(done, 1) << "esc cancels without calling done";
  EXPECT_EQ(h.app->toastShown().text, "");
}

TEST(AppSafety, ServiceTextDrawsInert) {
  // A name holding terminal control sequences and a BEL byte, used as saved org name, fetched org,
  // toast text and confirmation title and body.
  const std::string evil = "Evil\x1b]0;owned\x07\x1b[2J Corp";
  Harness h({MakeAccount("ann@acme.test", evil), MakeAccount("bob@b.test", "B")});
  h.Start();
  h.Send(Arrived(User(evil)));
  h.Key("a");
  h.Send(ToastMsg{.text = evil});
  h.Send(ConfirmMsg{.title = evil, .body = evil});
  // View, header and footer are each searched for the raw sequence introducers and the bell byte;
  // none of them may come through.
  for (const std::string& raw : {h.app->View(), h.app->header(112), h.app->footer(112)}) {
    EXPECT_EQ(raw.find("\x1b]0;"), std::string::npos);
    EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(raw.find('\x07'), std::string::npos);
  }
}

}  // namespace
}  // namespace tallybrook::tui
