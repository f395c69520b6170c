// The overview tab driven with its loaded data and keys: the greeting, the numbers and their
// width threshold, the services line, the quick actions and their cursor, the recently issued
// block and its placement, and what its load asks of the service.
#include "tui/overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/overview.h"
#include "support/tui_session.h"
#include "term/text.h"
#include "tui/messages.h"
#include "tui/tui_fixture.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {
namespace {

using testing::FakeSession;
using testing::Find;
using testing::Key;
using testing::RunCmd;

// 2027-01-15 00:00:00 UTC.
constexpr int64_t kMidnight = 1'799'971'200;

// Searches the view with its ANSI escapes removed, so styled and plain renderings both match the
// words the tests look for.
bool has(const std::string& view, const std::string& text) {
  return term::StripANSI(view).find(text) != std::string::npos;
}

api::License license(int i, std::string status = "ACTIVE") {
  api::License l;
  l.ID = "lic-" + std::to_string(i);
  l.Key = "TB-AAAA-BBBB-" + std::to_string(1000 + i);
  l.Status = std::move(status);
  l.CustomerEmail = "buyer" + std::to_string(i) + "@shop.test";
  // Three hours before 1'800'000'000; the recently issued rows render this age as "3h ago".
  l.CreatedAt = base::Time::FromUnix(1'800'000'000 - 3 * 3600);
  return l;
}

// One complete load result. The layout tests read its numbers back: products 3, 9 active of 12
// issued, 7 machines, 41 checks today, 5 policies, 2 new machines, and two recent licences, one
// active and one suspended.
OverviewLoaded demo() {
  OverviewLoaded d;
  d.lstats = api::LicensingStats{.Products = 3, .Policies = 5, .Licenses = 12, .ActiveLicenses = 9};
  d.vstats =
      api::ValidationStats{.ActiveMachines = 7, .ActivationsToday = 2, .ValidationsToday = 41};
  // Both statuses are exactly "UP", so the services line for this data reads "all systems normal".
  d.health = {{"api", "UP", 3}, {"checks", "UP", 2}};
  d.recent = {license(1), license(2, "SUSPENDED")};
  return d;
}

// The widest grant the tests use: with it the tab shows the numbers, the recently issued block and
// all five quick actions.
const std::vector<std::string> kEverything = {"analytics.read", "licenses.read", "licenses.write",
                                              "products.write", "api_keys.write"};

// Drives a single Overview through update and view against a FakeSession, with no app around it;
// each test starts with kEverything granted.
class OverviewTab : public TuiTest {
 protected:
  FakeSession f;
  Overview tab;

  void SetUp() override {
    TuiTest::SetUp();
    grant(kEverything);
  }
  // Grant leaves a Me in the session; this copies it into a new one with tenant Acme and plan
  // Growth, which the greeting line prints.
  void grant(std::vector<std::string> permissions) {
    f.Grant(std::move(permissions), "Admin");
    auto me = std::make_shared<api::Me>(*f.s.me);
    me->TenantName = "Acme";
    me->PlanName = "Growth";
    f.s.me = me;
  }
  // Returns the tab's command without running it; tests pass it to RunCmd when they need the
  // messages it yields.
  term::Cmd key(const std::string& name) { return tab.update(f.s, term::Msg(Key(name))); }
  std::string view(int width = 112) { return tab.view(f.s, width, 40); }
  std::vector<std::string> lines(int width = 112) { return PlainLines(view(width)); }
  // A load result arriving must not make the tab start anything else, so its answer is expected to
  // be null.
  void loaded(OverviewLoaded d = demo()) { EXPECT_EQ(tab.update(f.s, term::Msg(d)), nullptr); }
  // The labels of the quick actions visible for the session's current permissions, in display
  // order.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto* a : tab.visible(f.s)) out.push_back(a->label);
    return out;
  }
};

// Digits are grouped only from five digits up: 9999 stays "9999", 10000 becomes "10,000".
TEST(Num, SeparatorsFromTenThousand) {
  struct Case {
    int64_t n;
    const char* text;
  };
  for (const Case c : {Case{0, "0"}, Case{9999, "9999"}, Case{10000, "10,000"},
                       Case{123456, "123,456"}, Case{1234567, "1,234,567"}}) {
    EXPECT_EQ(core::num(c.n), c.text) << c.n;
  }
}

// Four bands: before 5:00 "Up late.", 5:00 to 11:59 morning, 12:00 to 17:59 afternoon, from 18:00
// evening; each band is checked at both of its edges.
TEST(Greeting, ByTheHourOfTheTimesOwnZone) {
  struct Case {
    int hour, minute;
    const char* text;
  };
  const Case cases[] = {{0, 0, "Up late."},         {4, 59, "Up late."},
                        {5, 0, "Good morning."},    {11, 59, "Good morning."},
                        {12, 0, "Good afternoon."}, {17, 59, "Good afternoon."},
                        {18, 0, "Good evening."},   {23, 59, "Good evening."}};
  for (const auto& c : cases) {
    // For example 4:59 is kMidnight + 4 * 3600 + 59 * 60 = kMidnight + 17940 seconds, still "Up
    // late.".
    const int64_t at = kMidnight + c.hour * 3600 + c.minute * 60;
    // The second check moves the instant 7200 seconds earlier while giving it a +7200 offset, so
    // only a greeting read in the time's own zone gives the same text.
    EXPECT_EQ(term::StripANSI(greeting(base::Time::FromUnix(at))), c.text) << c.hour;
    // The same local hour two zones east of UTC.
    EXPECT_EQ(term::StripANSI(greeting(base::Time::FromUnix(at - 7200, 0, 7200))), c.text);
  }
}

TEST_F(OverviewTab, GreetingLineAndLoading) {
  f.world->clock = [] { return base::Time::FromUnix(kMidnight + 9 * 3600); };
  auto l = lines();
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], " Good morning. Here's Acme.   Growth plan ");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], " Loading…");
  // Before the first answer there is no row yet, so no recently issued heading either.
  EXPECT_FALSE(has(view(), "RECENTLY ISSUED"));
  EXPECT_TRUE(has(view(), "QUICK ACTIONS"));
  EXPECT_FALSE(has(view(), "No licenses yet"));
}

// Health is always asked for; the two stats need analytics.read and the licence list needs
// licenses.read, so the three cases expect four, two and one requests.
TEST_F(OverviewTab, LoadAsksOnlyWhatThePermissionsAllow) {
  f.Answer("GET", "/system/health", R"([{"name":"api","status":"UP"}])");
  f.Answer("GET", "/stats/licensing", R"({"products":2,"policies":1,"licenses":4})");
  f.Answer("GET", "/stats/validation", R"({"activeMachines":3})");
  // Ten licences with IDs l0 to l9, so the cut to six can be checked.
  std::string ten = "[";
  for (int i = 0; i < 10; ++i)
    ten += std::string(i ? "," : "") + R"({"id":"l)" + std::to_string(i) + "\"}";
  f.Answer("GET", "/licenses", ten + "]");
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {{"analytics.read", "licenses.read"},
       {"/api/v1/system/health", "/api/v1/stats/licensing", "/api/v1/stats/validation",
        "/api/v1/licenses"}},
      {{"licenses.read"}, {"/api/v1/system/health", "/api/v1/licenses"}},
      {{}, {"/api/v1/system/health"}},
  };
  for (const auto& c : cases) {
    // Requests are cleared and permissions replaced before each load, so only that load's targets
    // are counted.
    f.server.ClearRequests();
    grant(c.permissions);
    auto msgs = RunCmd(tab.load(f.s));
    const auto* m = Find<OverviewLoaded>(msgs);
    ASSERT_NE(m, nullptr);
    std::vector<std::string> targets;
    for (const auto& r : f.server.Requests()) targets.push_back(r.target);
    // Side by side: in any order.
    std::vector<std::string> expected = c.targets;
    // Both lists are sorted because the requests go out side by side and their order is not fixed.
    std::sort(targets.begin(), targets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(targets, expected);
    ASSERT_EQ(m->health.size(), 1u);
    // Only the first case has both permissions, and only there are the stats asked for and
    // present.
    const bool stats = c.permissions.size() == 2;
    ASSERT_EQ(m->lstats.has_value(), stats);
    ASSERT_EQ(m->vstats.has_value(), stats);
    if (stats) {
      EXPECT_EQ(m->lstats->Licenses, 4);
      EXPECT_EQ(m->vstats->ActiveMachines, 3);
    }
    // Ten licences in the list: the first six are kept, in the service's order.
    const bool recent = !c.permissions.empty();
    // Six of the ten are kept; the sixth being "l5" shows the first six in the service's order,
    // not any six.
    ASSERT_EQ(m->recent.size(), recent ? 6u : 0u);
    if (recent) {
      EXPECT_EQ(m->recent[5].ID, "l5");
    }
    EXPECT_FALSE(m->err);
  }
}

TEST_F(OverviewTab, FailedRequestsNeverShowZerosOrAnEmptyListButARefusedSessionEndsIt) {
  const std::vector<std::string> paths = {"/system/health", "/stats/licensing", "/stats/validation",
                                          "/licenses"};
  // Everything fails on the first load: the failure and how to try again.
  for (const auto& path : paths) f.Answer("GET", path, R"({"detail":"boom"})", 500);
  // A separate tab for the first load, so tab has still never loaded when the second part begins.
  Overview first;
  const auto firstMsgs = RunCmd(first.load(f.s));
  const auto* none = Find<OverviewLoaded>(firstMsgs);
  ASSERT_NE(none, nullptr);
  // With every request failed the view offers ctrl+r, and shows neither the loading line nor the
  // empty-list invitation.
  EXPECT_TRUE(none->allFailed);
  EXPECT_EQ(first.update(f.s, term::Msg(*none)), nullptr);
  std::string v;
  EXPECT_TRUE(has(first.view(f.s, 112, 40), "ctrl+r try again"));
  EXPECT_FALSE(has(first.view(f.s, 112, 40), "Loading…"));
  EXPECT_FALSE(has(first.view(f.s, 112, 40), "No licenses yet"));

  // Only the numbers fail: they are not shown as zeros.
  f.Answer("GET", "/system/health", R"([{"name":"api","status":"UP"}])");
  f.Answer("GET", "/licenses", "[]");
  auto msgs = RunCmd(tab.load(f.s));
  const auto* m = Find<OverviewLoaded>(msgs);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->statsFailed);
  EXPECT_FALSE(m->lstats);
  EXPECT_EQ(tab.update(f.s, term::Msg(*m)), nullptr);
  v = view();
  EXPECT_TRUE(has(v, "Numbers not loaded.")) << v;
  EXPECT_FALSE(has(v, "Products"));
  EXPECT_TRUE(has(v, "all systems normal"));

  // Then everything fails: what was there stays, marked as old.
  for (const auto& path : paths) f.Answer("GET", path, R"({"detail":"boom"})", 500);
  msgs = RunCmd(tab.load(f.s));
  m = Find<OverviewLoaded>(msgs);
  ASSERT_NE(m, nullptr);
  tab.update(f.s, term::Msg(*m));
  v = view();
  EXPECT_TRUE(has(v, "all systems normal")) << v;
  EXPECT_TRUE(has(v, "service trouble (500) · data from")) << v;
  EXPECT_TRUE(has(v, "No licenses yet.")) << "the list that did load was empty";

  // A 401 on the licence list: the tab's update then yields ExpiredMsg, ending the session rather
  // than keeping the old data.
  f.Answer("GET", "/licenses", R"({"detail":"expired"})", 401);
  msgs = RunCmd(tab.load(f.s));
  msgs = RunCmd(tab.update(f.s, term::Msg(*Find<OverviewLoaded>(msgs))));
  EXPECT_NE(Find<ExpiredMsg>(msgs), nullptr);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The threshold is 100 columns: at 99 the numbers share one line, at 100 they become four bordered
// tiles.
TEST_F(OverviewTab, NumbersOnOneLineBelowAHundredColumnsTilesFromThere) {
  loaded();
  auto narrow = lines(99);
  ASSERT_GE(narrow.size(), 5u);
  EXPECT_EQ(narrow[3], " products 3  ·  active licenses 9/12  ·  machines 7  ·  checks today 41");
  EXPECT_EQ(narrow[4], "");

  // At 100 the one-line form is gone, so the two layouts never show together.
  EXPECT_FALSE(has(view(100), "checks today 41"));
  auto wide = lines(100);
  ASSERT_GE(wide.size(), 9u);
  // (100 - 5) / 4 - 2 = 21 cells inside each border.
  const std::string top100 = "╭" + repeat("─", 21) + "╮";
  const std::string bottom100 = "╰" + repeat("─", 21) + "╯";
  EXPECT_EQ(wide[3], " " + top100 + " " + top100 + " " + top100 + " " + top100);
  EXPECT_EQ(wide[4],
            " │  Products           │ │  Active licenses    │ │  Active machines    │ │  "
            "Checks today       │");
  EXPECT_EQ(wide[5],
            " │  3                  │ │  9                  │ │  7                  │ │  "
            "41                 │");
  // A subtitle that wraps makes every tile one line taller.
  EXPECT_EQ(wide[6],
            " │  5 policies         │ │  of 12 issued       │ │  across all         │ │  "
            "2 new machines     │");
  EXPECT_EQ(wide[7],
            " │                     │ │                     │ │  licenses           │ │  "
            "                   │");
  EXPECT_EQ(wide[8], " " + bottom100 + " " + bottom100 + " " + bottom100 + " " + bottom100);
  EXPECT_EQ(wide[9], "");

  // At 112 columns each tile is 24 cells wide inside its border.
  const std::string top112 = "╭" + repeat("─", 24) + "╮";
  const auto at112 = lines(112);
  EXPECT_EQ(at112[3], " " + top112 + " " + top112 + " " + top112 + " " + top112);
  EXPECT_EQ(at112[7].substr(0, 4), " ╰");
  EXPECT_EQ(at112[8], "");
}

// Singular only for 1, plural for 0 and above, and separators from 10,000 as core::num gives them.
TEST_F(OverviewTab, CountsAndTheirWording) {
  struct Case {
    int64_t policies, activations, licenses;
    const char* policyText;
    const char* machineText;
    const char* issuedText;
  };
  const Case cases[] = {
      {1, 1, 1, "1 policy", "1 new machine", "of 1 issued"},
      {0, 0, 0, "0 policies", "0 new machines", "of 0 issued"},
      {10000, 12345, 1234567, "10,000 policies", "12,345 new machines", "of 1,234,567 issued"},
  };
  for (const auto& c : cases) {
    OverviewLoaded d = demo();
    d.lstats->Policies = c.policies;
    d.lstats->Licenses = c.licenses;
    d.vstats->ActivationsToday = c.activations;
    loaded(d);
    const auto l = lines(140);
    EXPECT_TRUE(has(l[6], c.policyText)) << l[6];
    EXPECT_TRUE(has(l[6], c.machineText)) << l[6];
    EXPECT_TRUE(has(l[6], c.issuedText)) << l[6];
  }
  OverviewLoaded d = demo();
  d.vstats->ValidationsToday = 9999;
  d.lstats->ActiveLicenses = 10000;
  loaded(d);
  // The one-line form uses the same grouping: 10000 gets its comma, 9999 does not; active above
  // issued is printed as it is.
  EXPECT_TRUE(has(view(80), "active licenses 10,000/12  ·  machines 7  ·  checks today 9999"));
}

TEST_F(OverviewTab, NoNumbersWithoutAnalytics) {
  grant({"licenses.read"});
  OverviewLoaded d = demo();
  d.lstats.reset();
  d.vstats.reset();
  loaded(d);
  for (int width : {80, 112}) {
    auto l = lines(width);
    ASSERT_GE(l.size(), 4u);
    EXPECT_TRUE(has(l[3], "SERVICES")) << width << ": " << l[3];
    EXPECT_FALSE(has(view(width), "products"));
    EXPECT_FALSE(has(view(width), "Products"));
    EXPECT_FALSE(has(view(width), "Loading"));
  }
}

// Only the exact status "UP" counts as up, so "up" is reported down; the down count goes into the
// text, names are cleaned, and too narrow a page gets the dots alone.
TEST_F(OverviewTab, ServicesLine) {
  struct Case {
    std::vector<api::ComponentStatus> health;
    int width;
    std::string line;
  };
  const Case cases[] = {
      {{{"api", "UP", 0}, {"checks", "UP", 0}},
       112,
       " SERVICES   ● api  ● checks   all systems normal"},
      {{{"api", "DOWN", 0}, {"checks", "UP", 0}, {"mail", "DOWN", 0}},
       112,
       " SERVICES   ● api  ● checks  ● mail   2 down: license checks keep working"},
      {{{"api", "up", 0}}, 112, " SERVICES   ● api   1 down: license checks keep working"},
      // Too wide for the page: the dots alone.
      {{{"authentication", "UP", 0}, {"validation", "UP", 0}, {"webhooks", "UP", 0}},
       60,
       " SERVICES   ●●●  all systems normal"},
      // Names from the service are cleaned.
      {{{"a\x1b[31mpi", "UP", 0}},
       112,
       " SERVICES   ● " + ui::Clean("a\x1b[31mpi") + "   all systems normal"},
  };
  for (const auto& c : cases) {
    OverviewLoaded d = demo();
    d.health = c.health;
    loaded(d);
    const std::string v = view(c.width);
    bool found = false;
    // The services line is searched on every line, since where it falls depends on the layout.
    for (const auto& l : PlainLines(v)) found |= l == c.line;
    EXPECT_TRUE(found) << c.line << "\n" << term::StripANSI(v);
    // The escape sequence inside the component name must not reach the output in any form.
    EXPECT_EQ(v.find("\x1b[31m"), std::string::npos);
  }

  // Red dots for what is not exactly UP, green for UP.
  UseColour();
  OverviewLoaded d = demo();
  d.health = {{"api", "UP", 0}, {"mail", "up", 0}};
  loaded(d);
  const std::string v = view();
  EXPECT_NE(v.find(ui::Good.Render("●")), std::string::npos);
  EXPECT_NE(v.find(ui::Bad.Render("●")), std::string::npos);

  // No components: no line.
  d.health.clear();
  loaded(d);
  EXPECT_FALSE(has(view(), "SERVICES"));
}

// The dashboard and account actions show for every set tried; the create actions appear only with
// their write permissions, so read permissions alone leave just the last two.
TEST_F(OverviewTab, QuickActionsFollowThePermissions) {
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {kEverything,
       {"Issue a license", "New product", "New API key", "Open the web dashboard",
        "Switch account or sign out"}},
      {{"products.write"}, {"New product", "Open the web dashboard", "Switch account or sign out"}},
      {{"licenses.read", "analytics.read"},
       {"Open the web dashboard", "Switch account or sign out"}},
  };
  // One load suffices: the visible actions are recomputed from the session's permissions on each
  // grant.
  loaded();
  for (const auto& c : cases) {
    grant(c.permissions);
    EXPECT_EQ(labels(), c.labels);
    for (const auto& label : c.labels) EXPECT_TRUE(has(view(), label)) << label;
  }
  grant({});
  EXPECT_FALSE(has(view(), "Issue a license"));
  EXPECT_FALSE(has(view(), "New product"));
}

TEST_F(OverviewTab, CursorStaysInTheListAndEnterRunsItsLine) {
  // The issue form loads products and policies, so both are answered for enter on the first
  // action.
  f.Answer("GET", "/products", R"([{"id":"p1","name":"Acme"}])");
  f.Answer("GET", "/policies", R"([{"id":"pol","productId":"p1","name":"Pro"}])");
  loaded();
  key("up");
  EXPECT_EQ(tab.cursor(), 0) << "up on the first keeps it";
  EXPECT_TRUE(has(view(), "› Issue a license  i"));
  EXPECT_TRUE(has(view(), "  New product"));

  auto msgs = RunCmd(key("enter"));
  ASSERT_NE(Find<FormMsg>(msgs), nullptr);
  EXPECT_EQ(Find<FormMsg>(msgs)->title, "Issue a license");
  key("down");
  msgs = RunCmd(key("enter"));
  ASSERT_NE(Find<FormMsg>(msgs), nullptr);
  EXPECT_EQ(Find<FormMsg>(msgs)->title, "New product");
  key("down");
  msgs = RunCmd(key("enter"));
  ASSERT_NE(Find<FormMsg>(msgs), nullptr);
  EXPECT_EQ(Find<FormMsg>(msgs)->title, "New API key");
  key("down");
  EXPECT_TRUE(has(view(), "› Open the web dashboard  b"));
  // The dashboard action opens the account's server with "/app" through the world's opener and
  // answers with a toast.
  msgs = RunCmd(key("enter"));
  ASSERT_NE(Find<ToastMsg>(msgs), nullptr);
  EXPECT_EQ(f.opened, (std::vector<std::string>{f.s.account.Server + "/app"}));
  // From index 3, the first down reaches 4, the last action, and the second keeps it there.
  key("down");
  key("down");
  EXPECT_EQ(tab.cursor(), 4) << "down on the last keeps it";
  msgs = RunCmd(key("enter"));
  ASSERT_NE(Find<GotoMsg>(msgs), nullptr);
  EXPECT_EQ(Find<GotoMsg>(msgs)->tab, "account");

  // The cursor keeps its place across loads; past a shrunken list enter does nothing.
  loaded();
  EXPECT_EQ(tab.cursor(), 4);
  grant({});
  EXPECT_EQ(key("enter"), nullptr);
  key("down");
  EXPECT_EQ(tab.cursor(), 1);
  EXPECT_TRUE(has(view(), "› Switch account or sign out"));
}

TEST_F(OverviewTab, IssueAndBrowserKeysFromAnyLine) {
  f.Answer("GET", "/products", R"([{"id":"p1","name":"Acme"}])");
  f.Answer("GET", "/policies", R"([{"id":"pol","productId":"p1","name":"Pro"}])");
  loaded();
  // "i" opens the issue form from each of the five cursor positions, not only from its own line.
  for (int down = 0; down < 5; ++down) {
    auto msgs = RunCmd(key("i"));
    ASSERT_NE(Find<FormMsg>(msgs), nullptr) << down;
    EXPECT_EQ(Find<FormMsg>(msgs)->title, "Issue a license");
    key("down");
  }
  f.opened.clear();
  RunCmd(key("b"));
  EXPECT_EQ(f.opened.size(), 1u);

  // Without the permission "i" is refused by the action, and nothing is sent.
  grant({"licenses.read"});
  f.server.ClearRequests();
  auto msgs = RunCmd(key("i"));
  ASSERT_NE(Find<ToastMsg>(msgs), nullptr);
  EXPECT_TRUE(Find<ToastMsg>(msgs)->bad);
  EXPECT_EQ(f.Requests(), 0u);
  EXPECT_EQ(key("x"), nullptr);
}

TEST_F(OverviewTab, Hints) {
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"licenses.write"}, {"↑↓ choose", "enter go", "i issue license", "b open in browser"}},
      {{"licenses.read"}, {"↑↓ choose", "enter go", "b open in browser"}},
  };
  for (const auto& c : cases) {
    grant(c.permissions);
    std::vector<std::string> got;
    for (const auto& h : tab.hints(f.s)) got.push_back(h.key + " " + h.label);
    EXPECT_EQ(got, c.keys);
  }
}

// From 72 columns the two blocks sit side by side; below that they stack, as the 71-column case
// shows.
TEST_F(OverviewTab, RecentlyIssuedBesideTheActionsFrom72Columns) {
  loaded();
  auto side = lines(96);
  // The numbers take lines 3-4, the services 5-6; the blocks start on line 7.
  ASSERT_GE(side.size(), 15u);
  // At 96 the actions column is 36 cells and every line from 7 on is padded to exactly 96.
  EXPECT_EQ(side[7],
            term::PadRight(" " + term::PadRight("QUICK ACTIONS", 36) + "RECENTLY ISSUED", 96));
  // The licences are cut to what is left of the page.
  EXPECT_EQ(side[9], " " + term::PadRight("› Issue a license  i", 36) +
                         "TB-XXXX-XXXX-XXXX  buyer1@shop.test          ● active    3…");
  EXPECT_EQ(side[10], " " + term::PadRight("  New product", 36) +
                          "TB-XXXX-XXXX-XXXX  buyer2@shop.test          ● suspended 3…");
  // The third action has no licence beside it, and its line is padded to the full width.
  EXPECT_EQ(term::PadRight(" " + term::PadRight("  New API key", 36), 96), side[11]);
  for (size_t i = 7; i < side.size(); ++i) EXPECT_EQ(term::Width(side[i]), 96) << side[i];
  // With room, the whole line: key, e-mail in 24 cells, status in 11, age.
  auto wide = lines(112);
  ASSERT_GE(wide.size(), 14u);
  EXPECT_EQ(wide[13], " " + term::PadRight("› Issue a license  i", 36) +
                          "TB-XXXX-XXXX-XXXX  buyer1@shop.test          ● active    3h ago");

  // At 80 columns the actions close up and the keys give way to the e-mail.
  auto eighty = lines(80);
  ASSERT_GE(eighty.size(), 11u);
  // At 80 the actions column narrows to 30 cells and the masked key column is dropped so the
  // e-mail, status and age still fit.
  EXPECT_EQ(
      eighty[9].rfind(" " + term::PadRight("› Issue a license  i", 30) + "buyer1@shop.test", 0), 0u)
      << eighty[9];
  EXPECT_EQ(eighty[9].find("TB-XXXX"), std::string::npos) << eighty[9];
  EXPECT_NE(eighty[9].find("● active    3h ago"), std::string::npos) << eighty[9];
  for (const auto& l : eighty) EXPECT_LE(term::Width(l), 80) << l;

  // At 71 the blocks stack: quick actions, then recently issued, each heading and block followed
  // by a blank line.
  auto stacked = lines(71);
  std::vector<std::string> tail(stacked.begin() + 7, stacked.end());
  const std::vector<std::string> want = {
      " QUICK ACTIONS",
      " ",
      " › Issue a license  i",
      "   New product",
      "   New API key",
      "   Open the web dashboard  b",
      "   Switch account or sign out",
      " ",
      " RECENTLY ISSUED",
      " ",
      " TB-XXXX-XXXX-XXXX  buyer1@shop.test          ● active    3h ago",
      " TB-XXXX-XXXX-XXXX  buyer2@shop.test          ● suspended 3h ago",
      " ",
  };
  EXPECT_EQ(tail, want);
  for (const auto& l : stacked) EXPECT_LE(term::Width(l), 71) << l;
}

TEST_F(OverviewTab, RecentlyIssuedEdges) {
  // A long e-mail is cut to its column; an empty list invites the first licence.
  OverviewLoaded d = demo();
  d.recent = {license(1)};
  d.recent[0].CustomerEmail = "someone.with.a.long.address@example.test";
  loaded(d);
  // The e-mail column is 24 cells: 23 characters and an ellipsis.
  EXPECT_TRUE(has(view(), "someone.with.a.long.add…  ● active"));
  d.recent.clear();
  loaded(d);
  EXPECT_TRUE(has(view(), "No licenses yet. Press i to issue the first one."));

  // Without licenses.read there is no block at all.
  grant({"analytics.read"});
  for (int width : {80, 112}) {
    EXPECT_FALSE(has(view(width), "RECENTLY ISSUED")) << width;
    EXPECT_FALSE(has(view(width), "No licenses yet"));
    EXPECT_TRUE(has(view(width), "QUICK ACTIONS"));
  }
}

}  // namespace
}  // namespace tallybrook::tui
