// The account tab: the card, the saved accounts and what its keys ask of the shell.

#include "tui/account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_harness.h"
#include "term/text.h"
#include "tui/auth_screen.h"

namespace tallybrook::tui {
namespace {

using testing::Find;
using testing::Harness;
using testing::MakeAccount;
using testing::RunCmd;

// Substring search, so each check matches a fragment wherever the layout places it on the rendered
// screen.
bool Has(const std::string& screen, const std::string& text) {
  return screen.find(text) != std::string::npos;
}

// Three saved accounts, the app on the account tab.
struct AccountTab : ::testing::Test {
  Harness h{{MakeAccount("ann@acme.test", "Acme Tools"),
             MakeAccount("bob@beta.test", "Beta", "https://api.beta.example:8443"),
             MakeAccount("cy@gamma.test", "Gamma")}};
  void SetUp() override {
    // The screen is 112 by 30 cells, and the layout assertions below depend on it; the key "a"
    // then brings up the account tab.
    h.Start(112, 30);
    h.Key("a");
  }
  // Index 4 is where the account page sits in the app's page list; account() below casts it, and a
  // reference dynamic_cast throws std::bad_cast if the order ever changes.
  Page& tab() { return *h.app->pages()[4]; }
  const Account& account() { return dynamic_cast<const Account&>(tab()); }
};

TEST_F(AccountTab, ListsEverySavedAccountAndMarksTheOneInUse) {
  std::string screen = h.Screen();
  EXPECT_TRUE(Has(screen, "ACCOUNTS ON THIS COMPUTER  enter switches · stay signed in"));
  EXPECT_TRUE(Has(screen, "ORGANIZATION")) << screen;
  EXPECT_TRUE(Has(screen, "●  Acme Tools")) << screen;
  // The full host "api.beta.example:8443" is 21 cells, one too many: 19 characters plus the
  // ellipsis fill the 20 cells, and the scheme is not shown.
  EXPECT_TRUE(Has(screen, "api.beta.example:84…")) << "hosts cut to the 20-cell column";
  EXPECT_TRUE(Has(screen, "Saved in " + h.cfg->path() + " (readable only by you)"));
  ASSERT_EQ(account().table().rows().size(), 3u);
  // The search text is the organization in lower case, then the email, then the host without its
  // scheme; the filter test below matches against it.
  EXPECT_EQ(account().table().rows()[1].search, "beta bob@beta.test api.beta.example:8443");

  // The card: the saved account until the user is known.
  EXPECT_TRUE(Has(screen, "Signed in as  ann@acme.test")) << screen;
  // The role and server come from the saved account, because no MeMsg has arrived yet.
  EXPECT_TRUE(Has(screen, "Role          admin"));
  EXPECT_TRUE(Has(screen, "Server        127.0.0.1:9"));
  EXPECT_TRUE(Has(screen, "24h left  (sign in again when it ends)"));
}

TEST_F(AccountTab, CardShowsTheUserAndAnOwnerWhoseRoleHasAnotherName) {
  api::Me me;
  me.Name = "Ann Lee";
  me.Email = "ann@acme.test";
  me.Role = "admin";
  me.Owner = true;
  me.TenantName = "Acme Tools";
  h.Send(MeMsg{.me = std::make_shared<const api::Me>(me)});
  std::string screen = h.Screen();
  EXPECT_TRUE(Has(screen, "Signed in as  Ann Lee <ann@acme.test>")) << screen;
  EXPECT_TRUE(Has(screen, "Role          admin (owner)"));

  // A role already called Owner gets no "(owner)" suffix; the two trailing spaces check that
  // nothing follows the name.
  me.Role = "Owner";
  h.Send(MeMsg{.me = std::make_shared<const api::Me>(me)});
  EXPECT_TRUE(Has(h.Screen(), "Role          Owner  ")) << "no second owner";
}

TEST_F(AccountTab, EnterSwitchesToAnotherAccountOnly) {
  // Enter on the row in use yields no command at all.
  EXPECT_EQ(h.Key("enter"), nullptr) << "the account in use";
  h.Key("down");
  h.Deliver(h.Key("enter"));  // the file is checked off the loop
  EXPECT_EQ(h.app->session()->account.ID(), "bob@beta.test @ api.beta.example:8443");
  h.Key("a");
  EXPECT_TRUE(Has(h.Screen(), "●  Beta")) << "the mark follows the session";
}

TEST_F(AccountTab, SignOutAsksFirst) {
  // End moves to the last row, Cy's Gamma account, so the question names Gamma.
  h.Key("end");
  h.Key("x");
  const ConfirmMsg* c = h.app->confirmOpen();
  ASSERT_NE(c, nullptr) << "open before the next key arrives";
  EXPECT_EQ(c->title, "Sign out of Gamma?");
  EXPECT_EQ(c->body,
            "This forgets the session on this computer. Sign in again any time with tallybrook "
            "login.");
  EXPECT_FALSE(c->danger);
  h.Deliver(h.Key("y"));  // the file is written off the loop
  // The signed-out account is gone from what the harness reads back as saved.
  EXPECT_EQ(h.Saved().Find("cy@gamma.test @ 127.0.0.1:9"), nullptr);
  EXPECT_EQ(h.app->toastShown().text, "Signed out of Gamma.");
  ASSERT_EQ(account().table().rows().size(), 2u) << "the list reloads without it";
  EXPECT_FALSE(Has(h.Screen(), "cy@gamma.test"));
}

TEST_F(AccountTab, AddAndBrowser) {
  h.Key("n");
  // New opens the sign-in screen in a form that can be cancelled, and AuthCancelMsg leaves it.
  EXPECT_EQ(h.app->screen(), App::kSignIn);
  EXPECT_TRUE(h.app->auth()->canCancel);
  h.Send(AuthCancelMsg{});

  auto first = RunCmd(h.Key("b"));
  const auto* opened = Find<ToastMsg>(first);
  ASSERT_NE(opened, nullptr);
  ASSERT_EQ(h.opened.size(), 1u);
  EXPECT_EQ(opened->text, "Opened " + h.opened[0]);
  EXPECT_FALSE(opened->bad);

  // With the browser failing, the toast gives the address to open by hand instead of claiming it
  // opened.
  h.browserWorks = false;
  auto msgs = RunCmd(h.Key("b"));
  const auto* manual = Find<ToastMsg>(msgs);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(manual->text, "Open " + h.opened[1]) << "the address to open by hand";
  EXPECT_TRUE(manual->refused) << "no tick for a browser that never started";
}

TEST_F(AccountTab, FilterSearchesOrganizationEmailAndHost) {
  struct Case {
    std::string typed;
    std::vector<std::string> shown;
  };
  // Matching ignores case and surrounding spaces, and takes organization, email and host alike:
  // "test" is in every email.
  for (const Case& c : std::vector<Case>{{"BETA", {"Beta"}},
                                         {"  gamma.test ", {"Gamma"}},
                                         {"api.beta", {"Beta"}},
                                         {"test", {"Acme Tools", "Beta", "Gamma"}},
                                         {"zzz", {}}}) {
    h.Key("/");
    ASSERT_TRUE(tab().capturing());
    for (const auto& ch : term::Lines(c.typed)) {
      // Each character is sent as its own one-byte key, which holds for these ASCII filters.
      for (char k : ch) h.Key(std::string(1, k));
    }
    h.Key("enter");
    EXPECT_FALSE(tab().capturing());
    std::vector<std::string> shown;
    // visible() gives indices into rows(), and cell 1 is the organization column.
    for (int i : account().table().visible()) {
      shown.push_back(account().table().rows()[static_cast<size_t>(i)].cells[1]);
    }
    EXPECT_EQ(shown, c.shown) << c.typed;
    std::string screen = h.Screen();
    if (c.shown.empty()) {
      EXPECT_TRUE(Has(screen, "Nothing matches “zzz”. esc clears the filter."));
    }
    // Esc clears the filter so each case starts from the full list.
    h.Key("esc");
  }
}

}  // namespace
}  // namespace tallybrook::tui
