// What a tab says about old data: a reload that failed keeps the rows and says why and from
// when, a first load that failed says how to try again, and a list loading for another filter
// never sits under a heading that names it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tui/fake_org.h"
#include "tui/licenses.h"

namespace tallybrook::tui {
namespace {

using testing::FakeOrgs;
using testing::kNow;

struct Stale : FakeOrgs {
  const Licenses& licensesTab() const { return dynamic_cast<const Licenses&>(*h.app->pages()[2]); }
};

// Each list tab, the request its load cannot do without, a row it shows and its heading.
struct ListTab {
  std::string shortcut, path, row, heading, explanation;
};
const std::vector<ListTab> kTabs = {
    {"p", "/products", "Gadget", "1 product", "a product is the app you sell"},
    {"k", "/api-keys", "tbk_live_ab12", "1 active key", "your app sends one to validate"},
    {"l", "/licenses", "only-at@acme.test", "1 license  showing all · keys masked, v shows one",
     ""},
};

// The server's failure for a request: none at all, or an answer with a status.
struct Failure {
  std::string why;
  std::function<void(tallybrook::testing::FakeTransport&, const std::string&)> apply;
};
const std::vector<Failure> kFailures = {
    {"offline", [](auto& api, const std::string& path) { api.Unreachable("GET", path); }},
    {"service trouble (500)",
     [](auto& api, const std::string& path) {
       api.Handle("GET", path, 500, R"({"detail":"Database is down"})");
     }},
};

std::string HourMinute(const base::Time& t) {
  const auto at = t.Local().Fields();
  return fmt::format("{:02}:{:02}", at.hour, at.minute);
}

TEST_F(Stale, AFailedReloadKeepsTheRowsAndSaysWhyAndFromWhen) {
  for (const auto& tab : kTabs) {
    for (const auto& failure : kFailures) {
      SCOPED_TRACE(tab.shortcut + " " + failure.why);
      SetUp();
      h.world->clock = [] { return kNow; };
      Open(tab.shortcut);
      ASSERT_TRUE(Shows(tab.row)) << h.Screen();
      // Ninety minutes later the server fails: the note gives the time of the data on screen.
      h.world->clock = [] { return kNow.Add(std::chrono::minutes(90)); };
      ASSERT_NE(HourMinute(kNow), HourMinute(h.world->clock()));
      failure.apply(*api, tab.path);
      h.Settle(h.Key("ctrl+r"));
      std::string screen = h.Screen();
      EXPECT_TRUE(Shows(tab.row)) << "the rows stay\n" << screen;
      EXPECT_TRUE(Shows(tab.heading + "  " + failure.why + " · data from " + HourMinute(kNow)))
          << screen;
      if (!tab.explanation.empty()) {
        EXPECT_FALSE(Shows(tab.explanation)) << screen;
      }

      // The server is back: the note goes, the explanation comes back.
      ByToken("/licenses", "[" + testing::LicenseJSON("a1", "only-at@acme.test") + "]", "[]");
      api->Handle("GET", "/products", 200, testing::kOneProduct);
      api->Handle("GET", "/api-keys", 200, testing::kOneKey);
      h.Settle(h.Key("ctrl+r"));
      screen = h.Screen();
      EXPECT_FALSE(Shows("data from")) << screen;
      EXPECT_TRUE(Shows(tab.heading)) << screen;
      if (!tab.explanation.empty()) {
        EXPECT_TRUE(Shows(tab.explanation)) << screen;
      }
    }
  }
}

TEST_F(Stale, AFirstLoadThatFailedSaysHowToTryAgain) {
  for (const auto& tab : kTabs) {
    SCOPED_TRACE(tab.shortcut);
    SetUp();
    api->Unreachable("GET", tab.path);
    Open(tab.shortcut);
    std::string screen = h.Screen();
    EXPECT_TRUE(Shows("Can't reach Tallybrook at")) << screen;
    EXPECT_TRUE(Shows("ctrl+r try again")) << screen;
    EXPECT_FALSE(Shows("Loading")) << "not loading forever\n" << screen;
    EXPECT_FALSE(Shows("data from")) << "no data to be old\n" << screen;

    ByToken("/licenses", "[" + testing::LicenseJSON("a1", "only-at@acme.test") + "]", "[]");
    api->Handle("GET", "/products", 200, testing::kOneProduct);
    api->Handle("GET", "/api-keys", 200, testing::kOneKey);
    h.Settle(h.Key("ctrl+r"));
    EXPECT_TRUE(Shows(tab.row)) << h.Screen();
    EXPECT_FALSE(Shows("try again")) << h.Screen();
  }
}

// The licences of every status, and the active ones by themselves unless that load fails.
void ByStatus(tallybrook::testing::FakeTransport& api, bool activeFails) {
  api.Handle("GET", "/licenses",
             [activeFails](const api::Request& r) -> base::Result<api::Response> {
               const std::string act = testing::LicenseJSON("l1", "act@x.test", "ACTIVE");
               const std::string rev = testing::LicenseJSON("l3", "rev@x.test", "REVOKED");
               if (r.path.find("status=ACTIVE") == std::string::npos) {
                 return api::Response{200, "[" + act + "," + rev + "]"};
               }
               if (activeFails) return base::Error("Can't reach Tallybrook.");
               return api::Response{200, "[" + act + "]"};
             });
}

TEST_F(Stale, AListLoadingForAnotherFilterSaysSoAndKeepsItsOldHeading) {
  ByStatus(*api, true);
  Open("l");
  ASSERT_TRUE(Shows("2 licenses  showing all · keys masked")) << h.Screen();

  // Asked for, not in yet: the rows are all of them, and the heading says so.
  term::Cmd active = h.Key("f");
  EXPECT_TRUE(Shows("2 licenses  showing all · loading active…")) << h.Screen();
  EXPECT_FALSE(Shows("showing active")) << h.Screen();

  // The load fails: still every licence, said to be old, the filter not loaded.
  h.Settle(active);
  std::string screen = h.Screen();
  EXPECT_TRUE(
      Shows("2 licenses  showing all · active not loaded  offline · data from " + HourMinute(kNow)))
      << screen;
  EXPECT_TRUE(Shows("rev@x.test")) << screen;
  EXPECT_FALSE(Shows("loading active")) << screen;

  // Tried again (the next filter and back round to active), it loads: the heading follows.
  ByStatus(*api, false);
  for (int i = 0; i < 5; ++i) h.Settle(h.Key("f"));  // round all five filters
  ASSERT_EQ(licensesTab().status(), 1);
  screen = h.Screen();
  EXPECT_TRUE(Shows("1 license  showing active · keys masked")) << screen;
  EXPECT_FALSE(Shows("data from")) << screen;
  EXPECT_FALSE(Shows("rev@x.test")) << screen;
}

}  // namespace
}  // namespace tallybrook::tui
