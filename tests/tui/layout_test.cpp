// The screens at the sizes users have (80x24, a 40x12 split pane, 200x60) with long and wide
// names: nothing drawn past the window, boxes that scroll with a mark, errors and keys in view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_harness.h"
#include "term/form.h"
#include "term/text.h"
#include "tui/account.h"
#include "tui/auth_screen.h"
#include "tui/overview.h"
#include "tui/scroll.h"

namespace tallybrook::tui {
namespace {

using testing::Harness;
using testing::MakeAccount;

struct Size {
  int w, h;
};
// An ordinary terminal, a narrow split pane and a large window. Against the tests' height
// thresholds of 24, 40 and 60, 80x24 passes only 24, 40x12 passes none and 200x60 passes all.
constexpr Size kSizes[] = {{80, 24}, {40, 12}, {200, 60}};

bool Has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// Every line within the window, and no more lines than it has.
void ExpectFits(const std::string& screen, Size s) {
  // Widths use term::Width, the display width, because lines hold multi-byte characters such as
  // "…" and box corners, whose byte length exceeds their columns.
  const auto lines = term::Lines(screen);
  EXPECT_LE(static_cast<int>(lines.size()), s.h) << screen;
  for (const auto& line : lines) EXPECT_LE(term::Width(line), s.w) << "[" << line << "]";
}

// A signed-in admin holding only licenses.read.
api::Me User() {
  api::Me me;
  me.Email = "ann@acme.test";
  me.Name = "Ann";
  me.Role = "admin";
  me.TenantName = "Acme Tools";
  me.PlanName = "Growth";
  me.Permissions = {"licenses.read"};
  return me;
}

// Delivers this user to the app as a MeMsg; each test sends it right after Start.
MeMsg Arrived() { return MeMsg{.me = std::make_shared<const api::Me>(User())}; }

std::string SizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// Only 200x60 is tall enough for the whole help box. At the other sizes the box shows a "more"
// mark and scrolls down line by line.
TEST(Layout, TheHelpBoxScrollsWithAMarkWhenTheScreenIsShort) {
  for (Size size : kSizes) {
    SCOPED_TRACE(SizeName(size));
    Harness h({MakeAccount("ann@acme.test", "Acme")});
    h.Start(size.w, size.h);
    h.Send(Arrived());
    h.Key("?");
    std::string screen = h.Screen();
    ExpectFits(screen, size);
    const std::string last = "tallybrook --help";  // the end of the box's last line
    if (size.h >= 40) {
      EXPECT_TRUE(Has(screen, last)) << screen;
      EXPECT_FALSE(Has(screen, "more")) << screen;
      continue;
    }
    EXPECT_TRUE(Has(screen, "more")) << screen;
    EXPECT_FALSE(Has(screen, last));
    int presses = 0;
    // Capped at 100 presses, so a box that never reaches its end fails the assertion below instead
    // of looping forever.
    while (!Has(h.Screen(), last) && presses < 100) {
      h.Key("down");
      ++presses;
    }
    screen = h.Screen();
    ASSERT_TRUE(Has(screen, last)) << screen;
    EXPECT_TRUE(Has(screen, "more above")) << screen;
    EXPECT_TRUE(h.app->helpOpen()) << "scrolling keeps it open";
    ExpectFits(screen, size);
    // home goes back to the top, where the "Keys" line shows again.
    h.Key("home");
    EXPECT_TRUE(Has(h.Screen(), "Keys"));
    h.Key("x");
    EXPECT_FALSE(h.app->helpOpen()) << "any other key closes it";
  }
}

// A dialog is cut to the screen, never wider: titles end in "…", nothing wraps a border.
TEST(Layout, DialogsWithLongNamesStayInsideTheScreen) {
  // Both names exceed the screens: the key's 200 characters alone fill the widest screen before
  // the quotes and the rest of the title are counted.
  const std::string longKey(200, 'k');
  const std::string longProduct(90, 'P');
  for (Size size : kSizes) {
    SCOPED_TRACE(SizeName(size));
    Harness h({MakeAccount("ann@acme.test", "Acme")});
    h.Start(size.w, size.h);
    h.Send(Arrived());

    h.Send(ConfirmMsg{.title = "Revoke API key \u201c" + longKey + "\u201d?",
                      .body = "Apps using tb_" + longKey + "\u2026 stop validating licenses.",
                      .danger = true});
    std::string screen = h.Screen();
    ExpectFits(screen, size);
    EXPECT_TRUE(Has(screen, "Revoke API key")) << screen;
    EXPECT_TRUE(Has(screen, "\u2026")) << screen;
    EXPECT_TRUE(Has(screen, "y yes")) << screen;
    h.Key("n");

    h.Send(SecretMsg{.title = "API key \u201c" + longKey + "\u201d",
                     .value = "tb_live_0123456789abcdefghijklmnopqrstuvwxyz",
                     .note = "Copy it now: it won't be shown again."});
    screen = h.Screen();
    ExpectFits(screen, size);
    // The copy hint is looked for in the app's full view with colour stripped.
    EXPECT_TRUE(Has(term::StripANSI(h.app->View()), "c copy")) << screen;
    h.Key("enter");

    std::string name;
    auto form = std::make_shared<term::Form>(std::vector<term::Group>{
        term::Group({term::NewInput()->Title("Policy name")->Value(&name)})});
    // The 90-character product name is cut, but its start still shows in the title.
    h.Send(FormMsg{.title = "New policy for " + longProduct, .form = form});
    screen = h.Screen();
    ExpectFits(screen, size);
    EXPECT_TRUE(Has(screen, "New policy for PPP")) << screen;
    EXPECT_TRUE(Has(screen, "esc cancel")) << screen;
  }
}

// The box of a form keeps one width while typing, and reflows when the window shrinks.
TEST(Layout, AFormKeepsItsWidthWhileTypingAndReflowsOnShrink) {
  Harness h({MakeAccount("ann@acme.test", "Acme")});
  h.Start(112, 40);
  h.Send(Arrived());
  std::string name;
  auto form = std::make_shared<term::Form>(std::vector<term::Group>{
      term::Group({term::NewInput()->Title("Product name")->Value(&name)})});
  h.Send(FormMsg{.title = "New product", .form = form});
  // Measures the width of the whole line holding the box's top-left corner; it is used only to
  // check that a box was found.
  auto boxWidth = [&] {
    int widest = 0;
    for (const auto& line : term::Lines(h.Screen())) {
      if (Has(line, "\u256d")) widest = std::max(widest, term::Width(term::Lines(line)[0]));
    }
    return widest;
  };
  // Gives the box's column, the display width of the text before the top-left corner, or -1 when
  // no corner is drawn.
  auto boxLeft = [&] {
    for (const auto& line : term::Lines(h.Screen())) {
      if (auto at = line.find("\u256d"); at != std::string::npos)
        return term::Width(line.substr(0, at));
    }
    return -1;
  };
  const int width = boxWidth();
  const int left = boxLeft();
  ASSERT_GT(width, 0);
  // Seven letters lengthen the input's text, and the left edge must stay put while they land in
  // name through the Value binding.
  for (const auto& k : std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}) {
    h.Key(k);
    EXPECT_EQ(boxLeft(), left) << "typing " << k << " moved the box";
  }
  EXPECT_EQ(name, "abcdefg");
  // Shrinking the window reflows the form to fit 50x20 while keeping what was typed.
  h.Send(term::WindowSizeMsg{50, 20});
  ExpectFits(h.Screen(), {50, 20});
  EXPECT_TRUE(Has(h.Screen(), "abcdefg")) << "the typed text stays";
}

TEST(Layout, TheSignUpScreenKeepsItsErrorAndKeysInView) {
  for (Size size : kSizes) {
    SCOPED_TRACE(SizeName(size));
    Harness h;
    h.Start(size.w, size.h);
    // ctrl+n turns to the new-organization form, and failed sets the error directly on the auth
    // screen.
    h.Key("ctrl+n");
    h.app->auth()->failed(base::Error("that e-mail is taken"));
    const std::string screen = h.Screen();
    ExpectFits(screen, size);
    EXPECT_TRUE(Has(screen, "that e-mail is taken")) << screen;
    EXPECT_TRUE(Has(screen, "enter continue")) << screen;
  }
}

// The box does not move when the mode (and so the widest line under it) changes.
TEST(Layout, TheSignInBoxStaysInPlaceBetweenItsModes) {
  Harness h;
  h.Start(100, 40);
  // Same column measure as in the form test, taken on the sign-in box.
  auto boxLeft = [&] {
    for (const auto& line : term::Lines(h.Screen())) {
      if (auto at = line.find("\u256d"); at != std::string::npos)
        return term::Width(line.substr(0, at));
    }
    return -1;
  };
  const int signIn = boxLeft();
  ASSERT_GE(signIn, 0);
  // ctrl+n twice goes to the new-organization mode and back, then ctrl+s goes to the server mode.
  // Each change of the widest line must leave the box's left edge where sign-in drew it.
  for (const char* k : {"ctrl+n", "ctrl+n", "ctrl+s"}) {  // new organization, back, server
    h.Key(k);
    EXPECT_EQ(boxLeft(), signIn) << k;
  }
}

TEST(Layout, TheAccountListShowsItsRowsOnASmallScreenAlsoWhileFiltering) {
  for (Size size : kSizes) {
    SCOPED_TRACE(SizeName(size));
    Harness h({MakeAccount("ann@acme.test", "Acme Tools"), MakeAccount("bob@beta.test", "Beta"),
               MakeAccount("cy@gamma.test", "Gamma")});
    h.Start(size.w, size.h);
    h.Send(Arrived());
    // a opens the account list. All three organizations are checked only from 24 rows up, while
    // 40x12 must just fit.
    h.Key("a");
    std::string screen = h.Screen();
    ExpectFits(screen, size);
    for (const char* org : {"Acme Tools", "Beta", "Gamma"}) {
      if (size.h >= 24) {
        EXPECT_TRUE(Has(screen, org)) << org << "\n" << screen;
      }
    }
    // Typing t after / filters the list; on a short screen the match position may show instead of
    // the row.
    h.Key("/");
    h.Key("t");
    screen = h.Screen();
    // A row under the prompt, or at least the position among the matches.
    EXPECT_TRUE(Has(screen, "bob@") || Has(screen, "1 of 3")) << screen;
    EXPECT_TRUE(Has(screen, "/ t")) << screen;
    h.Key("esc");
  }
}

TEST(Layout, HeadingsOnlyWithRows) {
  for (Size size : kSizes) {
    SCOPED_TRACE(SizeName(size));
    Harness h({MakeAccount("ann@acme.test", "Acme")});
    h.Start(size.w, size.h);
    h.Send(Arrived());
    // Six recent licences: more than the smaller screens can show, and all six shown at 60 rows.
    OverviewLoaded loaded;
    for (int i = 0; i < 6; ++i) {
      api::License l;
      l.ID = "l" + std::to_string(i);
      l.Key = "ABCD-EFGH-IJKL-MNO" + std::to_string(i);
      l.CustomerEmail = "customer" + std::to_string(i) + "@example.test";
      l.Status = "ACTIVE";
      loaded.recent.push_back(l);
    }
    h.Send(loaded);
    const std::string screen = h.Screen();
    ExpectFits(screen, size);
    const auto lines = term::Lines(screen);
    // Wherever the heading is drawn, the first licence sits two lines under it, so a heading never
    // shows without a row.
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!Has(lines[i], "RECENTLY ISSUED")) continue;
      ASSERT_LT(i + 2, lines.size());
      EXPECT_TRUE(Has(lines[i + 2], "customer0@example.test")) << screen;
    }
    if (size.h >= 60) {
      EXPECT_TRUE(Has(screen, "customer5@example.test")) << screen;
    }
  }
}

// Room counts the mark line: with room 4, three lines show plus a mark giving how many are hidden
// below (10 - 3 = 7) or that some lie above.
TEST(Layout, AScrollWindowMarksWhatIsHidden) {
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) lines.push_back("line " + std::to_string(i));
  struct Case {
    int room, offset;
    std::vector<std::string> want;
  } cases[] = {
      {10,
       0,
       {"line 0", "line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8",
        "line 9"}},
      {4, 0, {"line 0", "line 1", "line 2", "\u2193 7 more  \u00b7  \u2191/\u2193 scroll"}},
      {4,
       3,
       {"line 3", "line 4", "line 5", "\u2193 4 more, \u2191 above  \u00b7  \u2191/\u2193 scroll"}},
      {4, 99, {"line 7", "line 8", "line 9", "\u2191 more above  \u00b7  \u2191/\u2193 scroll"}},
  };
  // Offset 99 is clamped to 7, showing the last three lines with only the above mark. With room 10
  // all ten lines fit and no mark shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.room) + "/" + std::to_string(c.offset));
    EXPECT_EQ(term::Lines(term::StripANSI(ScrollWindow(lines, c.room, c.offset))), c.want);
  }
  int offset = 0;
  // end moves to 7, the largest offset for ten lines in room 4; pgup from there lands on 5.
  EXPECT_TRUE(ScrollKey("end", 10, 4, offset));
  EXPECT_EQ(offset, 7);
  EXPECT_TRUE(ScrollKey("pgup", 10, 4, offset));
  EXPECT_EQ(offset, 5);
  // false means the key was not taken: either an unknown key, or three lines that already fit in
  // room 4.
  EXPECT_FALSE(ScrollKey("x", 10, 4, offset));
  EXPECT_FALSE(ScrollKey("down", 3, 4, offset)) << "nothing to scroll";
}

}  // namespace
}  // namespace tallybrook::tui
