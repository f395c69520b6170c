// The products tab driven with its loaded data and keys: the list and its counts, an open
// product with its policies, the hints, and what its keys ask of the actions.
#include "tui/products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/app_harness.h"
#include "support/tui_session.h"
#include "term/text.h"
#include "tui/licenses.h"
#include "tui/messages.h"
#include "tui/tui_fixture.h"

namespace tallybrook::tui {
namespace {

using testing::FakeSession;
using testing::Find;
using testing::Key;
using testing::RunCmd;

// Fixed reference instant that product creation times are set from, so the "created" column does
// not depend on the wall clock.
const base::Time kNow = base::Time::FromUnix(1'800'000'000);

// Every product made here was created 50 hours before kNow, which the list shows as "2d ago". The
// description defaults to empty, as for "Empty" in demo, so that product's open view has no
// description line.
api::Product product(std::string id, std::string name, std::string code,
                     std::string description = "") {
  api::Product p;
  p.ID = std::move(id);
  p.Name = std::move(name);
  p.Code = std::move(code);
  p.Description = std::move(description);
  p.CreatedAt = kNow.Add(-std::chrono::hours(50));
  return p;
}

// Every policy built here has the same terms: subscription, two machines, 365 days. The
// open-product view renders them as "Subscription · 2 machines · 365 days".
api::Policy policy(std::string id, std::string productID, std::string name) {
  api::Policy p;
  p.ID = std::move(id);
  p.ProductID = std::move(productID);
  p.Name = std::move(name);
  p.Type = "SUBSCRIPTION";
  p.MaxMachines = 2;
  p.DurationDays = 365;
  return p;
}

// The ID joins policy and status, so demo's two active "pol-a" licences share an ID, yet the list
// still counts both ("2 of 3").
api::License license(std::string productID, std::string policyID, std::string status) {
  api::License l;
  l.ID = "lic-" + policyID + status;
  l.ProductID = std::move(productID);
  l.PolicyID = std::move(policyID);
  l.Status = std::move(status);
  return l;
}

// Acme Editor: two policies, two active and one suspended licence; Sync: a description
// naming ACME, one policy, no licences; Empty: nothing.
ProductsLoaded demo() {
  ProductsLoaded d;
  d.products = {product("p1", "Acme Editor", "EDIT", "The editor"),
                product("p2", "Sync", "SYNC", "Keeps ACME files in step"),
                product("p3", "Empty", "NONE")};
  d.policies = {policy("pol-a", "p1", "Pro"), policy("pol-b", "p1", "Team"),
                policy("pol-c", "p2", "Basic")};
  // Licences go in one at a time through Add rather than by assignment. The per-product counts the
  // list checks come from these three: two active and one suspended, all under p1.
  for (const auto& l : {license("p1", "pol-a", "ACTIVE"), license("p1", "pol-a", "ACTIVE"),
                        license("p1", "pol-b", "SUSPENDED")}) {
    d.licenses.Add(l);
  }
  return d;
}

// Searches the view with its ANSI styling stripped, so colour codes cannot split a phrase the
// tests look for.
bool has(const std::string& view, const std::string& text) {
  return term::StripANSI(view).find(text) != std::string::npos;
}

// One session and one tab per test, and every helper passes that same session to tab.update. State
// left by one call, such as a load, an opened product or a grant, carries into the next call.
class ProductsTab : public TuiTest {
 protected:
  FakeSession f;
  Products tab;

  // Returns the command the tab answers with. A test can check it is nullptr (nothing to do) or
  // run it with RunCmd to see the messages it would send.
  term::Cmd key(const std::string& name) { return tab.update(f.s, term::Msg(Key(name))); }
  void type(const std::string& text) {
    for (const auto& k : Typing(text)) tab.update(f.s, term::Msg(k));
  }
  std::string view(int width = 100, int height = 20) { return tab.view(f.s, width, height); }
  // Applying loaded data must itself produce no command.
  void loaded(ProductsLoaded d = demo()) { EXPECT_EQ(tab.update(f.s, term::Msg(d)), nullptr); }
};

// Only a session holding "licenses.read" asks for /api/v1/licenses. With just "products.write" the
// load still succeeds and simply counts zero licences.
TEST_F(ProductsTab, LoadAsksForLicencesOnlyWithThePermission) {
  f.Answer("GET", "/products", R"([{"id":"p1","name":"Acme","code":"A"}])");
  f.Answer("GET", "/policies", R"([{"id":"pol-a","productId":"p1","name":"Pro"}])");
  f.Answer("GET", "/licenses", R"([{"id":"l1","productId":"p1","status":"ACTIVE"}])");
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> targets;
    int licenses;
  };
  const Case cases[] = {
      {{"licenses.read"}, {"/api/v1/products", "/api/v1/policies", "/api/v1/licenses"}, 1},
      {{"products.write"}, {"/api/v1/products", "/api/v1/policies"}, 0},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the compared targets belong to this load alone.
    f.server.ClearRequests();
    f.Grant(c.permissions);
    auto msgs = RunCmd(tab.load(f.s));
    const auto* m = Find<ProductsLoaded>(msgs);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->err);
    EXPECT_EQ(m->products.size(), 1u);
    EXPECT_EQ(m->policies.size(), 1u);
    EXPECT_EQ(m->licenses.total, c.licenses);
    std::vector<std::string> targets;
    for (const auto& r : f.server.Requests()) targets.push_back(r.target);
    // Side by side: in any order.
    std::vector<std::string> expected = c.targets;
    std::sort(targets.begin(), targets.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(targets, expected);
  }
}

// A failed product list turns the whole message into an error that carries nothing else. Failed
// policy and licence requests leave the message error-free, with empty policies and zero licences.
TEST_F(ProductsTab, FailedProductListStopsTheLoadFailedCountsDoNot) {
  f.Answer("GET", "/products", R"({"detail":"boom"})", 500);
  auto msgs = RunCmd(tab.load(f.s));
  const auto* m = Find<ProductsLoaded>(msgs);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->err);
  EXPECT_TRUE(m->policies.empty() && m->licenses.total == 0) << "nothing but the failure";

  f.Answer("GET", "/products", R"([{"id":"p1","name":"Acme","code":"A"}])");
  f.Answer("GET", "/policies", R"({"detail":"boom"})", 500);
  f.Answer("GET", "/licenses", R"({"detail":"boom"})", 500);
  msgs = RunCmd(tab.load(f.s));
  m = Find<ProductsLoaded>(msgs);
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->err);
  EXPECT_EQ(m->products.size(), 1u);
  EXPECT_TRUE(m->policies.empty());
  EXPECT_EQ(m->licenses.total, 0);
}

// The licences tab's full list counts while it is fresh; once it is old, after a change or a
// refresh, or when the tab holds a filtered list, the licences are fetched again.
TEST_F(ProductsTab, CountsFromTheLicencesTabsFreshListWithoutFetchingIt) {
  f.Answer("GET", "/products", R"([{"id":"p1","name":"Acme","code":"A"}])");
  f.Answer("GET", "/policies", R"([{"id":"pol-a","productId":"p1","name":"Pro"}])");
  f.Answer("GET", "/licenses", R"([{"id":"l9","productId":"p1","status":"ACTIVE"}])");
  // The clock reads `now` by reference, so each case's `before` can move time after the licences
  // tab has loaded.
  base::Time now = kNow;
  f.world->clock = [&now] { return now; };
  // The licences tab's list holds two licences for p1, one active and one revoked, while the
  // server answers with one. A total of 2 therefore shows the held list was counted, and 1 shows a
  // fetch. The active count is 1 either way.
  auto held = [] {
    auto loaded = std::make_shared<LicensesLoaded>();
    loaded->list = {license("p1", "pol-a", "ACTIVE"), license("p1", "pol-a", "REVOKED")};
    return loaded;
  };
  struct Case {
    std::string name;
    std::function<void()> before;  // what happens after the licences tab loaded
    std::string status;            // the licences tab's filter
    int total;                     // licences counted
    bool fetched;                  // the licence list was asked for
  };
  const Case cases[] = {
      {"fresh", [&] { now = kNow.Add(std::chrono::seconds(59)); }, "", 2, false},
      {"old", [&] { now = kNow.Add(HeldLicenses::kFresh); }, "", 1, true},
      {"forgotten", [&] { f.s.held->Forget(); }, "", 1, true},
      {"filtered", [] {}, "ACTIVE", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with nothing held and the clock at kNow, so a list kept by an earlier case
    // cannot reach this one.
    f.s.held->Forget();
    now = kNow;
    Licenses licenses;
    auto loaded = held();
    loaded->status = c.status;
    // Feeding the loaded list to a licences tab that shares the session is what leaves it held for
    // the products load to read.
    licenses.update(f.s, term::Msg(LicensesLoadedPtr(loaded)));
    c.before();
    // Cleared after the licences tab loaded and before the products load, so `fetched` reflects
    // only the products load.
    f.server.ClearRequests();
    auto msgs = RunCmd(tab.load(f.s));
    const auto* m = Find<ProductsLoaded>(msgs);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->licenses.total, c.total);
    EXPECT_EQ(m->licenses.ofProduct.at("p1"), c.total);
    EXPECT_EQ(m->licenses.activeOf.at("p1"), 1);
    bool fetched = false;
    for (const auto& r : f.server.Requests()) fetched = fetched || r.target == "/api/v1/licenses";
    EXPECT_EQ(fetched, c.fetched);
  }
}

// The shell forgets a held list when a change was made, or when asked to refresh.
TEST(HeldLicences, AChangeOrARefreshForgetsTheHeldList) {
  struct Case {
    std::string name;
    std::function<void(testing::Harness&)> event;
    bool kept;
  };
  const Case cases[] = {
      {"a change",
       [](testing::Harness& h) { h.Send(ToastMsg{.text = "Revoked.", .reload = true}); }, false},
      {"a refresh", [](testing::Harness& h) { h.Key("ctrl+r"); }, false},
      {"a plain toast", [](testing::Harness& h) { h.Send(ToastMsg{.text = "Copied."}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case keeps one event's effect on the held list from carrying into the
    // next.
    testing::Harness h({testing::MakeAccount("ann@acme.test", "Acme")});
    h.Start();
    const auto& held = h.app->session()->held;
    // Two default licences are kept at testing::kNow, so asking Fresh at that same instant
    // isolates whether the event made the shell forget them.
    held->Keep(std::make_shared<const std::vector<api::License>>(2), testing::kNow);
    c.event(h);
    // A toast marked reload, or ctrl+r, forgets the list; a plain toast keeps it.
    EXPECT_EQ(held->Fresh(testing::kNow) != nullptr, c.kept);
  }
}

TEST_F(ProductsTab, ListShowsCountsPerProduct) {
  // Before any data arrives the view is only the loading line.
  EXPECT_EQ(term::StripANSI(view()),
            "\n "
            "Loading products…");
  loaded();
  const std::string v = view();
  auto lines = PlainLines(v);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1],
            " 3 products  a product is the app you sell; open one to set its license terms");
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(has(lines[3], "PRODUCT")) << lines[3];
  EXPECT_TRUE(has(lines[3], "ACTIVE LICENSES"));
  // name, code, policies, active of all, created.
  const auto& rows = tab.table().rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "p1");
  EXPECT_EQ(term::StripANSI(rows[0].cells[1]), "EDIT");
  EXPECT_EQ(rows[0].cells[2], "2");
  // p1 has two active licences out of three. Sync, with no licences, shows "0 of 0" rather than an
  // empty cell.
  EXPECT_EQ(term::StripANSI(rows[0].cells[3]), "2 of 3");
  EXPECT_EQ(term::StripANSI(rows[0].cells[4]), "2d ago");
  EXPECT_EQ(rows[1].cells[2], "1");
  EXPECT_EQ(term::StripANSI(rows[1].cells[3]), "0 of 0");
  EXPECT_EQ(rows[2].cells[2], "0");
  // The search text is the name, code and description lowercased and joined by spaces, which is
  // what lets the filter match in any case.
  EXPECT_EQ(rows[1].search, "sync sync keeps acme files in step");
  // No rendered line may be wider than the page.
  for (const auto& l : lines) EXPECT_LE(term::Width(l), 100) << l;

  // The heading is cut to a narrow page.
  EXPECT_EQ(PlainLines(view(40, 12))[1], " 3 products  a product is the app you s…");
}

// "ACME" finds p1 by its name and p2 only by its description; p3 matches neither.
TEST_F(ProductsTab, FilterFindsCodeAndDescriptionInAnyCase) {
  loaded();
  key("/");
  EXPECT_TRUE(tab.capturing());
  type("ACME");
  std::vector<std::string> ids;
  for (int i : tab.table().visible()) ids.push_back(tab.table().rows()[i].id);
  // Only p1 and p2 stay visible; p3 is filtered out.
  EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2"}));
  // Enter ends text capture, so later keys go back to the table.
  key("enter");
  EXPECT_FALSE(tab.capturing());
}

// The "n" hint follows products.write: new product in the list, new policy in an open product. The
// "i" hint appears only in an open product and only with licenses.write.
TEST_F(ProductsTab, Hints) {
  struct Case {
    std::vector<std::string> permissions;
    bool open;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"products.write"}, false, {"n new product", "enter open", "/ filter"}},
      {{}, false, {"enter open", "/ filter"}},
      {{"products.write", "licenses.write"},
       true,
       {"esc back", "n new policy", "i issue license with policy"}},
      {{"licenses.write"}, true, {"esc back", "i issue license with policy"}},
      {{"products.write"}, true, {"esc back", "n new policy"}},
  };
  loaded();
  for (const auto& c : cases) {
    f.Grant(c.permissions);
    // The cases share one tab, so enter or esc is sent only when the previous case left the
    // product in the other state.
    if (c.open != (tab.openProduct() != nullptr)) key(c.open ? "enter" : "esc");
    std::vector<std::string> got;
    for (const auto& h : tab.hints(f.s)) got.push_back(h.key + " " + h.label);
    EXPECT_EQ(got, c.keys) << ::testing::PrintToString(c.permissions) << (c.open ? " open" : "");
  }
}

TEST_F(ProductsTab, OpenProductShowsItsPolicies) {
  loaded();
  // Opening the selected first row (p1) needs no command, since its policies are already loaded.
  EXPECT_EQ(key("enter"), nullptr);
  ASSERT_NE(tab.openProduct(), nullptr);
  EXPECT_EQ(tab.openProduct()->ID, "p1");
  EXPECT_FALSE(tab.capturing());
  auto lines = PlainLines(view());
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1], " products › Acme Editor  EDIT");
  EXPECT_EQ(lines[2], " The editor");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], " POLICIES  the terms each license gets: type, machines, duration");
  EXPECT_EQ(lines[5], "");
  EXPECT_TRUE(has(lines[6], "POLICY")) << lines[6];
  EXPECT_TRUE(has(lines[7], "Pro")) << lines[7];
  EXPECT_TRUE(has(lines[7], "Subscription · 2 machines · 365 days"));
  const auto& rows = tab.policyTable().rows();
  ASSERT_EQ(rows.size(), 2u);
  // Demo puts two licences under Pro and one suspended licence under Team.
  EXPECT_EQ(rows[0].cells[2], "2") << "licences under Pro";
  EXPECT_EQ(rows[1].cells[2], "1");

  // "/" opens no filter here: the shell would hand it every key.
  key("/");
  EXPECT_FALSE(tab.capturing());
  EXPECT_FALSE(tab.policyTable().capturing());
}

// Sixty-one extra policies overflow a 20-line page for both p1 and p3. p1 has a description line
// and p3 has none, yet both views fill 19 lines, so the policy table takes whatever the heading
// leaves.
TEST_F(ProductsTab, PolicyTableTakesTheLinesLeftByTheHeading) {
  ProductsLoaded d = demo();
  for (int i = 0; i < 30; ++i) d.policies.push_back(policy("x" + std::to_string(i), "p1", "P"));
  d.policies.push_back(policy("y", "p3", "P"));
  for (int i = 0; i < 30; ++i) d.policies.push_back(policy("z" + std::to_string(i), "p3", "P"));
  loaded(d);
  struct Case {
    int down;  // rows to move before opening
    bool description;
  };
  // Two downs from p1 reach p3, the product without a description. Each pass ends with esc, which
  // returns the cursor to where it was.
  for (const Case c : {Case{0, true}, Case{2, false}}) {
    for (int i = 0; i < c.down; ++i) key("down");
    key("enter");
    auto lines = PlainLines(view(100, 20));
    EXPECT_EQ(lines.size(), 19u) << "the page less one line, whatever the heading";
    EXPECT_EQ(lines[2] == " The editor", c.description);
    key("esc");
  }
}

// Both esc and backspace close the product, and the cursor stays on p2 each time. The second enter
// therefore reopens the same product.
TEST_F(ProductsTab, ClosingKeepsTheListAsItWas) {
  loaded();
  key("down");
  for (const char* close : {"esc", "backspace"}) {
    key("enter");
    ASSERT_NE(tab.openProduct(), nullptr);
    EXPECT_EQ(tab.openProduct()->ID, "p2");
    key(close);
    EXPECT_EQ(tab.openProduct(), nullptr) << close;
    EXPECT_EQ(tab.table().selected()->id, "p2");
  }
}

TEST_F(ProductsTab, KeysOfTheListAskTheActions) {
  // Enter on an empty list does nothing; n opens the product form or refuses.
  loaded(ProductsLoaded{});
  // An empty list shows a prompt instead of a table, and enter there opens nothing.
  EXPECT_TRUE(has(view(), "No products yet. Press n to create your first one."));
  EXPECT_EQ(key("enter"), nullptr);
  EXPECT_EQ(tab.openProduct(), nullptr);
  auto msgs = RunCmd(key("n"));
  ASSERT_NE(Find<FormMsg>(msgs), nullptr);
  EXPECT_EQ(Find<FormMsg>(msgs)->title, "New product");
  // With every permission removed, "n" gives a toast naming the role instead of a form, and no
  // request is sent.
  f.Grant({});
  msgs = RunCmd(key("n"));
  ASSERT_NE(Find<ToastMsg>(msgs), nullptr);
  EXPECT_EQ(Find<ToastMsg>(msgs)->text, "Your role (Viewer) can't create products.");
  EXPECT_EQ(f.Requests(), 0u);
}

TEST_F(ProductsTab, KeysOfAnOpenProduct) {
  f.Answer("GET", "/products", R"([{"id":"p1","name":"Acme Editor"}])");
  f.Answer("GET", "/policies",
           R"([{"id":"pol-a","productId":"p1","name":"Pro"},
               {"id":"pol-b","productId":"p1","name":"Team"}])");
  loaded();
  key("enter");
  // The cursor moves to Team, the second policy. Both issuing keys must preselect index 1 in the
  // form's policy select, its first field.
  key("down");
  for (const char* issue : {"i", "enter"}) {
    auto msgs = RunCmd(key(issue));
    const auto* fm = Find<FormMsg>(msgs);
    ASSERT_NE(fm, nullptr) << issue;
    EXPECT_EQ(fm->title, "Issue a license");
    auto* select = dynamic_cast<term::SelectBase*>(fm->form->Groups()[0].Fields()[0].get());
    EXPECT_EQ(select->Selected(), 1u) << "the policy under the cursor";
  }
  auto msgs = RunCmd(key("n"));
  ASSERT_NE(Find<FormMsg>(msgs), nullptr);
  EXPECT_EQ(Find<FormMsg>(msgs)->title, "New policy for Acme Editor");

  // A product without policies: issuing keys open the policy form instead.
  key("esc");
  key("down");
  key("down");
  key("enter");
  ASSERT_EQ(tab.openProduct()->ID, "p3");
  EXPECT_TRUE(has(view(), "No policies yet. Press n to add one: it sets the terms licenses get."));
  for (const char* issue : {"i", "enter"}) {
    f.server.ClearRequests();
    msgs = RunCmd(key(issue));
    ASSERT_NE(Find<FormMsg>(msgs), nullptr) << issue;
    EXPECT_EQ(Find<FormMsg>(msgs)->title, "New policy for Empty");
    // The policy form comes up without any request to the server.
    EXPECT_EQ(f.Requests(), 0u);
  }
}

TEST_F(ProductsTab, ReloadsKeepWhatIsShown) {
  loaded();
  // A product is open while the reload arrives.
  key("enter");
  // A new policy arrives; the product's shown fields stay those of the copy.
  ProductsLoaded d = demo();
  d.products[0].Name = "Renamed";
  d.policies.push_back(policy("pol-new", "p1", "Fresh"));
  loaded(d);
  ASSERT_NE(tab.openProduct(), nullptr);
  // The open view keeps its own copy of the product, so the rename does not show here. The policy
  // table does take the new policy, giving three rows.
  EXPECT_EQ(tab.openProduct()->Name, "Acme Editor");
  EXPECT_EQ(tab.policyTable().rows().size(), 3u);
  key("esc");

  // A failed reload keeps the list and reports the failure.
  ProductsLoaded failedLoad;
  failedLoad.err = base::Error("the service is down");
  // A failed reload answers with a bad toast carrying the error's text. The list keeps its last
  // good rows, including "Renamed" from the earlier reload.
  auto msgs = RunCmd(tab.update(f.s, term::Msg(failedLoad)));
  const auto* t = Find<ToastMsg>(msgs);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->bad);
  EXPECT_EQ(t->text, "the service is down");
  EXPECT_TRUE(has(view(), "Renamed"));
  EXPECT_EQ(tab.table().rows().size(), 3u);
}

}  // namespace
}  // namespace tallybrook::tui
