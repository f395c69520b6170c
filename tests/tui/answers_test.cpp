// Answers that come back late: each belongs to the session and the filter it was asked for,
// and is dropped once that is no longer on screen. Commands are run when the test says, so
// the answers arrive in the order the test picks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tui/fake_org.h"
#include "tui/licenses.h"

namespace tallybrook::tui {
namespace {

using testing::FakeOrgs;
using testing::LicenseJSON;

struct TwoOrgs : FakeOrgs {
  const Licenses& licensesTab() const { return dynamic_cast<const Licenses&>(*h.app->pages()[2]); }
  bool Has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
  }
};

TEST_F(TwoOrgs, AListAskedForBeforeASwitchIsDroppedAfterIt) {
  term::Cmd acmeList = h.Key("l");  // held back: Acme's list answers after the switch
  ASSERT_NE(acmeList, nullptr);
  h.Settle(h.Send(SwitchMsg{globex.ID()}));
  h.Settle(h.Key("l"));
  ASSERT_NE(licensesTab().data(), nullptr);
  ASSERT_TRUE(Has(h.Screen(), "only-at@globex.test"));

  h.Settle(acmeList);
  std::string screen = h.Screen();
  EXPECT_TRUE(Has(screen, "Globex")) << screen;
  EXPECT_TRUE(Has(screen, "only-at@globex.test")) << screen;
  EXPECT_FALSE(Has(screen, "only-at@acme.test")) << "the old account's rows:\n" << screen;
}

TEST_F(TwoOrgs, ARefusalOfAnEndedSessionLeavesTheCurrentOneSignedIn) {
  h.Settle(h.Key("l"));
  term::Cmd acmeReload = h.Key("ctrl+r");
  h.Settle(h.Send(SwitchMsg{globex.ID()}));
  // Acme's reload is refused, and its answer comes after the switch.
  api->Handle("GET", "/licenses", 401, R"({"detail":"Your session has expired."})");
  h.Settle(acmeReload);
  EXPECT_EQ(h.app->screen(), App::kMain);
  EXPECT_EQ(h.app->session()->account.ID(), globex.ID());

  // The same refusal for the session in use does end it.
  h.Settle(h.Key("l"));
  EXPECT_EQ(h.app->screen(), App::kSignIn);
}

TEST_F(TwoOrgs, QuestionsAndUserRecordsOfAnEndedSessionAreDropped) {
  // The user fetch of the first session answers last, and a question it raised comes late.
  // One round: the file is checked and the switch made; what the new session sent is held.
  std::vector<term::Cmd> lateMe = h.Settle(h.Send(SwitchMsg{globex.ID()}), 1);
  ASSERT_EQ(h.app->session()->account.ID(), globex.ID());
  uint64_t globexGen = h.app->generation();
  h.Settle(h.Send(SwitchMsg{acme.ID()}));
  EXPECT_NE(h.app->generation(), globexGen) << "every switch starts a new generation";
  h.Settle(term::Batch(std::move(lateMe)));
  EXPECT_TRUE(Has(h.Screen(), "Acme · Free · ann@acme.test")) << h.Screen();

  h.Send(SessionMsg{globexGen, ConfirmMsg{.title = "Revoke KEY0-…?"}});
  EXPECT_EQ(h.app->confirmOpen(), nullptr);
  h.Send(SessionMsg{h.app->generation(), ConfirmMsg{.title = "Revoke KEY0-…?"}});
  EXPECT_NE(h.app->confirmOpen(), nullptr);
}

// The licences of each status filter, answered by the status the request asks for.
void ByStatus(tallybrook::testing::FakeTransport& api) {
  api.Handle("GET", "/licenses", [](const api::Request& r) -> base::Result<api::Response> {
    const std::string act = LicenseJSON("l1", "act@x.test", "ACTIVE");
    const std::string sus = LicenseJSON("l2", "sus@x.test", "SUSPENDED");
    const std::string rev = LicenseJSON("l3", "rev@x.test", "REVOKED");
    const std::string exp = LicenseJSON("l4", "exp@x.test", "EXPIRED");
    std::string list = act + "," + sus + "," + rev + "," + exp;
    if (r.path.find("status=ACTIVE") != std::string::npos) list = act;
    if (r.path.find("status=SUSPENDED") != std::string::npos) list = sus;
    if (r.path.find("status=REVOKED") != std::string::npos) list = rev;
    if (r.path.find("status=EXPIRED") != std::string::npos) list = exp;
    return api::Response{200, "[" + list + "]"};
  });
}

TEST_F(TwoOrgs, TheStatusFilterHeadingAlwaysNamesTheRowsUnderIt) {
  ByStatus(*api);
  Open("l");
  // One press, its answer out: the rows are still all of them, and the heading says so.
  term::Cmd active = h.Key("f");
  EXPECT_TRUE(Has(h.Screen(), "4 licenses  showing all · loading active…")) << h.Screen();
  h.Settle(active);
  EXPECT_TRUE(Has(h.Screen(), "1 license  showing active")) << h.Screen();
  EXPECT_FALSE(Has(h.Screen(), "sus@x.test"));

  // Four more presses (back to all), their answers released in every kind of order.
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {0, 2, 3, 1}};
  for (const auto& order : orders) {
    std::vector<term::Cmd> loads;
    for (int i = 0; i < 4; ++i) loads.push_back(h.Key("f"));
    ASSERT_EQ(licensesTab().status(), 0);
    for (int at : order) h.Settle(loads[at]);
    const std::string screen = h.Screen();
    EXPECT_TRUE(Has(screen, "4 licenses  showing all · keys masked")) << screen;
    for (const char* email : {"act@x.test", "sus@x.test", "rev@x.test", "exp@x.test"}) {
      EXPECT_TRUE(Has(screen, email)) << email << "\n" << screen;
    }
    h.Settle(h.Key("f"));  // active again, for the next order
    ASSERT_TRUE(Has(h.Screen(), "1 license  showing active")) << h.Screen();
  }
}

}  // namespace
}  // namespace tallybrook::tui
