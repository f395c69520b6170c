// Forms and questions over a tab: the keys typed after the key that opens one go to it, also
// while it loads, and a question that can't be undone starts on No.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/auth_screen.h"
#include "tui/fake_org.h"

namespace tallybrook::tui {
namespace {

using testing::FakeOrgs;

using Overlays = FakeOrgs;

TEST_F(Overlays, KeysAfterAnOpeningKeyGoToTheFormOrQuestion) {
  struct Case {
    std::string tab, opener;
    enum { Form, Question, SignIn } opens;
  };
  const std::vector<Case> cases = {
      {"p", "n", Case::Form},     {"k", "n", Case::Form},     {"k", "x", Case::Question},
      {"l", "r", Case::Question}, {"l", "s", Case::Question}, {"a", "x", Case::Question},
      {"a", "n", Case::SignIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab + " then " + c.opener);
    SetUp();
    Open(c.tab);
    api->ClearRequests();
    const int tab = h.app->active();
    // Nothing runs between the keys: the overlay must be there before the next one. On the
    // page, "o" and "k" would go to other tabs.
    h.Key(c.opener);
    h.Key("o");
    h.Key("k");
    switch (c.opens) {
      case Case::Form:
        EXPECT_TRUE(h.app->formOpen());
        EXPECT_TRUE(Shows("ok")) << h.Screen();
        break;
      case Case::Question:
        EXPECT_NE(h.app->confirmOpen(), nullptr);
        break;
      case Case::SignIn:
        ASSERT_EQ(h.app->screen(), App::kSignIn);
        EXPECT_EQ(h.app->auth()->email, "ok");
        break;
    }
    EXPECT_EQ(h.app->active(), tab);
    EXPECT_EQ(Changes(), std::vector<std::string>{});
  }
}

TEST_F(Overlays, AFormThatLoadsFirstShowsAtOnceAndGetsWhatWasTypedMeanwhile) {
  Open("l");
  term::Cmd policies = h.Key("n");  // the policies answer only when the test lets them
  ASSERT_NE(h.app->openingShown(), nullptr);
  EXPECT_TRUE(Shows("Issue a license")) << h.Screen();
  EXPECT_TRUE(Shows("Loading policies…"));
  // enter picks the policy; then the e-mail. "s", "a" and "x" would suspend, go to the
  // account tab and ask to sign out if they reached the page.
  h.Key("enter");
  for (const auto& k : Typing("sam@example.com")) h.Send(k);
  EXPECT_EQ(h.app->confirmOpen(), nullptr);
  EXPECT_EQ(h.app->active(), 2);

  h.Settle(policies);
  ASSERT_TRUE(h.app->formOpen());
  EXPECT_TRUE(Shows("sam@example.com")) << h.Screen();
  EXPECT_EQ(Changes(), std::vector<std::string>{});
}

TEST_F(Overlays, EscGivesUpAFormThatIsLoadingAndItsAnswerIsDropped) {
  Open("l");
  term::Cmd policies = h.Key("n");
  h.Key("esc");
  EXPECT_EQ(h.app->openingShown(), nullptr);
  h.Settle(policies);
  EXPECT_FALSE(h.app->formOpen());
  // A load that ends in a toast ends the opening, and what was typed goes nowhere.
  api->Handle("GET", "/policies", 200, "[]");
  term::Cmd none = h.Key("n");
  h.Key("s");
  h.Settle(none);
  EXPECT_EQ(h.app->openingShown(), nullptr);
  EXPECT_EQ(h.app->confirmOpen(), nullptr);
  EXPECT_EQ(h.app->toastShown().text, "Create a product and a policy first (p, then n).");
}

TEST_F(Overlays, QuestionsThatCantBeUndoneStartOnNo) {
  struct Case {
    std::string tab, key;
    bool startsOnYes;
    std::string change;  // what yes sends
  };
  const std::vector<Case> cases = {
      {"l", "r", false, "POST /licenses/a1/revoke"},
      {"k", "x", false, "DELETE /api-keys/k1"},
      {"l", "s", true, "POST /licenses/a1/suspend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab + " " + c.key);
    SetUp();
    Open(c.tab);
    api->ClearRequests();
    h.Key(c.key);
    ASSERT_NE(h.app->confirmOpen(), nullptr);
    EXPECT_EQ(h.app->confirmOnYes(), c.startsOnYes);
    // Where nothing is coloured, brackets mark the answer enter gives.
    EXPECT_TRUE(Shows(c.startsOnYes ? "[Yes]" : "[No]")) << h.Screen();
    EXPECT_FALSE(Shows(c.startsOnYes ? "[No]" : "[Yes]"));
    if (!c.startsOnYes) {
      h.Settle(h.Key("enter"));
      EXPECT_EQ(h.app->confirmOpen(), nullptr);
      EXPECT_EQ(Changes(), std::vector<std::string>{}) << "enter on No sends nothing";
      h.Key(c.key);
      h.Key("left");
      EXPECT_TRUE(h.app->confirmOnYes());
    }
    h.Settle(h.Key("enter"));
    EXPECT_EQ(Changes(), std::vector<std::string>{c.change});
    // y is yes wherever the focus is.
    api->ClearRequests();
    h.Key(c.key);
    if (h.app->confirmOpen() == nullptr) continue;  // the row changed meanwhile
    h.Settle(h.Key("y"));
    EXPECT_EQ(Changes(), std::vector<std::string>{c.change});
  }
}

// Types the text into whatever has the keys.
void TypeInto(testing::Harness& h, const std::string& text) {
  for (const auto& k : Typing(text)) h.Send(k);
}

TEST_F(Overlays, ARefusedSubmissionBringsTheFormBackWithEveryValueAndTheSentence) {
  struct Case {
    std::string tab, opener;
    std::vector<std::string> steps;  // typed in turn, each followed by enter
    std::string method, path;
    std::vector<std::string> shown;  // the values typed, shown again
  };
  const std::vector<Case> cases = {
      {"k", "n", {"build server"}, "POST", "/api-keys", {"build server"}},
      {"p", "n", {"Gizmo", "a thing"}, "POST", "/products", {"Gizmo", "a thing"}},
      {"l", "n", {"", "sam@example.com", "Sam"}, "POST", "/licenses", {"sam@example.com", "Sam"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab + " " + c.opener);
    SetUp();
    api->Handle(c.method, c.path, 409, R"({"title":"Conflict","detail":"That one is taken."})");
    Open(c.tab);
    api->ClearRequests();
    h.Settle(h.Key(c.opener));
    ASSERT_TRUE(h.app->formOpen());
    term::Cmd sent;
    for (const auto& step : c.steps) {
      TypeInto(h, step);
      sent = h.Key("enter");
    }
    ASSERT_FALSE(h.app->formOpen());
    h.Settle(sent);
    ASSERT_TRUE(h.app->formOpen()) << "the form is back\n" << h.Screen();
    EXPECT_EQ(h.app->formError(), "That one is taken.");
    std::string screen = h.Screen();
    for (const auto& value : c.shown) {
      EXPECT_TRUE(Shows(value)) << value << "\n" << screen;
    }
    EXPECT_TRUE(Shows("That one is taken.")) << screen;
    EXPECT_EQ(Changes(), std::vector<std::string>{c.method + " " + c.path}) << "sent once";
  }
}

TEST_F(Overlays, ASessionThatExpiredAtSubmitGetsTheFormBackAfterSigningIn) {
  Open("k");
  h.Key("n");
  TypeInto(h, "build server");
  api->Handle("POST", "/api-keys", 401, R"({"detail":"Your session has expired."})");
  api->ClearRequests();
  h.Settle(h.Key("enter"));
  ASSERT_EQ(h.app->screen(), App::kSignIn);
  EXPECT_EQ(h.app->auth()->email, acme.Email);

  // Signed in again as the same user: the form is back, over its tab, and nothing is sent. The
  // fake now takes the new token for Acme and refuses the old one.
  acme.Token = "fresh-token";
  auto res = std::make_shared<api::AuthResponse>();
  res->Token = acme.Token;
  res->User.Email = acme.Email;
  res->User.TenantName = "Acme";
  h.Settle(h.Send(AuthDoneMsg{.res = res, .server = acme.Server}));
  ASSERT_TRUE(h.app->formOpen());
  EXPECT_EQ(h.app->pages()[h.app->active()]->name(), "api keys");
  EXPECT_TRUE(Shows("build server")) << h.Screen();
  EXPECT_EQ(Changes(), std::vector<std::string>{"POST /api-keys"}) << "not sent again on its own";
  api->Handle("POST", "/api-keys", 201,
              R"({"id":"k2","name":"build server","prefix":"tbk_x","key":"tbk_x_secret",)"
              R"("createdAt":"2025-01-01T00:00:00Z"})");
  h.Settle(h.Key("enter"));
  ASSERT_NE(h.app->secretOpen(), nullptr);
  EXPECT_EQ(api->Requests().back().token, "fresh-token") << "sent with the new session";
}

TEST_F(Overlays, AFormIsNotKeptForAnotherAccountsSignIn) {
  Open("k");
  h.Key("n");
  TypeInto(h, "build server");
  api->Handle("POST", "/api-keys", 401, R"({"detail":"Your session has expired."})");
  h.Settle(h.Key("enter"));
  ASSERT_EQ(h.app->screen(), App::kSignIn);
  api->ClearRequests();
  // Bob of Globex signs in on the screen Ann's session left: Ann's form is not his.
  auto res = std::make_shared<api::AuthResponse>();
  res->Token = globex.Token;
  res->User.Email = globex.Email;
  res->User.TenantName = "Globex";
  h.Settle(h.Send(AuthDoneMsg{.res = res, .server = globex.Server}));
  ASSERT_EQ(h.app->screen(), App::kMain);
  EXPECT_FALSE(h.app->formOpen()) << "another user's form does not come back";
  EXPECT_FALSE(Shows("build server")) << h.Screen();
  EXPECT_EQ(Changes(), std::vector<std::string>{}) << "nor is it sent for him";
}

}  // namespace
}  // namespace tallybrook::tui
