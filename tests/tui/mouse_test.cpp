// The mouse on the main screen, sent as the keys the decoder makes of SGR reports: clicks on
// tabs, rows, footer keys and a question's answers, and the wheel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_harness.h"
#include "term/text.h"
#include "tui/account.h"
#include "tui/store.h"

namespace tallybrook::tui {
namespace {

using testing::Find;
using testing::Harness;
using testing::MakeAccount;
using testing::RunCmd;

term::KeyMsg Mouse(const std::string& name, int x, int y) {
  return term::KeyMsg{name, "", false, x, y};
}

// Where text is drawn on the screen: {column, line}, or {-1, -1}.
std::pair<int, int> Where(const std::string& screen, const std::string& text) {
  const auto lines = term::Lines(screen);
  for (size_t y = 0; y < lines.size(); ++y) {
    if (auto at = lines[y].find(text); at != std::string::npos) {
      return {term::Width(lines[y].substr(0, at)), static_cast<int>(y)};
    }
  }
  return {-1, -1};
}

struct MouseTest : ::testing::Test {
  Harness h{{MakeAccount("ann@acme.test", "Acme Tools"), MakeAccount("bob@beta.test", "Beta"),
             MakeAccount("cy@gamma.test", "Gamma")}};
  void SetUp() override {
    // Wider than the page, so the frame has margins the clicks must allow for.
    h.Start(140, 40);
    api::Me me;
    me.Email = "ann@acme.test";
    me.TenantName = "Acme Tools";
    me.PlanName = "Growth";
    h.Send(MeMsg{.me = std::make_shared<const api::Me>(me)});
  }
  term::Cmd Click(const std::string& text, int line = -1) {
    auto [x, y] = Where(h.Screen(), text);
    EXPECT_GE(x, 0) << text << "\n" << h.Screen();
    return h.Send(Mouse("click", x, line >= 0 ? line : y));
  }
  const Table& accounts() { return dynamic_cast<const Account&>(*h.app->pages()[4]).table(); }
};

TEST_F(MouseTest, AClickOnATabOpensIt) {
  const struct {
    const char* label;
    int active;
  } cases[] = {{"products", 1}, {"api keys", 3}, {"account", 4}, {"overview", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Click(c.label, 2);
    EXPECT_EQ(h.app->active(), c.active);
  }
  h.Send(Mouse("click", 0, 2));  // the margin left of the tabs
  EXPECT_EQ(h.app->active(), 0);
}

TEST_F(MouseTest, AClickSelectsARowAndASecondOneOpensIt) {
  h.Key("a");
  ASSERT_EQ(accounts().cursor(), 0);
  Click("cy@gamma.test");
  EXPECT_EQ(accounts().cursor(), 2);
  auto msgs = RunCmd(Click("cy@gamma.test"));
  const auto* sw = Find<SwitchMsg>(msgs);
  ASSERT_NE(sw, nullptr) << "the second click is enter: switch to it";
  EXPECT_EQ(sw->id, accounts().rows()[2].id);
  Click("ACCOUNTS ON THIS COMPUTER");
  EXPECT_EQ(accounts().cursor(), 2) << "a click beside the rows changes nothing";
}

TEST_F(MouseTest, TheWheelMovesTheListAndScrollsTheHelp) {
  h.Key("a");
  h.Send(Mouse("wheeldown", 50, 20));
  EXPECT_EQ(accounts().cursor(), 2) << "three rows per notch, within the list";
  h.Send(Mouse("wheelup", 50, 20));
  EXPECT_EQ(accounts().cursor(), 0);

  h.Start(80, 20);
  h.Send(MeMsg{.me = std::make_shared<const api::Me>(api::Me{})});
  h.Key("?");
  const std::string before = h.Screen();
  ASSERT_TRUE(before.find("more") != std::string::npos) << before;
  h.Send(Mouse("wheeldown", 40, 10));
  EXPECT_TRUE(h.app->helpOpen());
  EXPECT_NE(h.Screen(), before) << "the box scrolled";
  h.Send(Mouse("click", 40, 10));
  EXPECT_FALSE(h.app->helpOpen()) << "a click closes it, as a key does";
}

TEST_F(MouseTest, AClickOnAKeyPressesIt) {
  h.Key("a");
  h.Key("down");  // an account not in use, so that signing out keeps this tab
  // The footer's "x sign out" asks about the account under the cursor.
  Click("x sign out");
  ASSERT_NE(h.app->confirmOpen(), nullptr) << h.Screen();
  const ConfirmMsg ask = *h.app->confirmOpen();
  EXPECT_EQ(h.Send(Mouse("click", 0, 0)), nullptr) << "a click outside the answers";
  ASSERT_NE(h.app->confirmOpen(), nullptr);
  Click("n no");
  EXPECT_EQ(h.app->confirmOpen(), nullptr) << "no";
  h.Send(ask);
  auto yes = RunCmd(Click("y yes"));
  // The answer signs out at once: the file is written off the loop.
  EXPECT_NE(Find<SignedOutMsg>(yes), nullptr) << "yes";
  for (const auto& m : yes) h.Send(m);  // signed out: the next account is under the cursor
  h.Key("x");                           // the footer shows the toast now
  ASSERT_NE(h.app->confirmOpen(), nullptr) << h.Screen();
  EXPECT_NE(Find<SignedOutMsg>(RunCmd(Click("Yes"))), nullptr) << "the Yes button";
}

}  // namespace
}  // namespace tallybrook::tui
