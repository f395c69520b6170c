// The app under a slow network: requests held by a fake transport and answered in any order.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "support/app_harness.h"
#include "support/fake_transport.h"
#include "support/tui_session.h"
#include "tui/actions.h"
#include "tui/licenses.h"
#include "tui/overview.h"
#include "tui/products.h"
#include "tui/requests.h"

namespace tallybrook::tui {
namespace {

using tallybrook::testing::FakeAPI;
using tallybrook::testing::FakeTransport;
using tallybrook::testing::HeldAnswers;
using testing::Find;
using testing::Harness;
using testing::MakeAccount;
using testing::RunCmd;

// A session whose client talks to a fake transport.
struct Slow {
  FakeAPI api = std::make_shared<FakeTransport>();
  HeldAnswers held;
  std::shared_ptr<World> world = std::make_shared<World>();
  Session s;

  Slow() {
    world->clock = [] { return base::Time::FromUnix(1'800'000'000); };
    world->copy = [](std::string_view) { return std::string(); };
    world->openURL = [](std::string_view) -> base::Result<void> { return {}; };
    s.account.Server = "https://api.fake.test";
    s.account.Email = "ann@acme.test";
    s.client = std::make_shared<api::Client>(tallybrook::testing::FakeClient(api));
    s.world = world;
  }
  // GET path answers body once the test releases it under the path's name.
  void Hold(const std::string& path, std::string body) {
    api->Handle("GET", path, held.Hold(path, 200, std::move(body)));
  }
};

constexpr const char* kLicense =
    R"({"id":"lic-1","key":"AAAA-BBBB-CCCC-DDDD","status":"ACTIVE","customerEmail":"c@x.test",)"
    R"("productId":"prod-1","policyId":"pol-1"})";
constexpr const char* kPolicies =
    R"([{"id":"pol-1","productId":"prod-1","name":"Pro","type":"subscription"}])";
constexpr const char* kProducts = R"([{"id":"prod-1","name":"Tally","code":"tally"}])";

// Every loader of a tab sends all its requests before any answer is in, so a server that
// never answers costs one time limit, not one per request. The answers come back in the
// reverse order of the routes and the message still holds all of them.
TEST(SideBySide, ATabsRequestsAreAllInFlightAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> routes;
    std::function<term::Cmd(Session&)> load;
    std::function<void(const std::vector<term::Msg>&)> check;
  };
  const std::vector<Case> cases = {
      {"overview",
       {{"/system/health", R"([{"name":"api","status":"UP"}])"},
        {"/stats/licensing", R"({"products":3,"licenses":9,"activeLicenses":7})"},
        {"/stats/validation", R"({"activeMachines":4})"},
        {"/licenses", std::string("[") + kLicense + "]"}},
       [](Session& s) {
         Overview o;
         return o.load(s);
       },
       [](const std::vector<term::Msg>& msgs) {
         const auto* m = Find<OverviewLoaded>(msgs);
         ASSERT_NE(m, nullptr);
         ASSERT_EQ(m->health.size(), 1u);
         ASSERT_TRUE(m->lstats.has_value());
         EXPECT_EQ(m->lstats->ActiveLicenses, 7);
         ASSERT_TRUE(m->vstats.has_value());
         EXPECT_EQ(m->vstats->ActiveMachines, 4);
         ASSERT_EQ(m->recent.size(), 1u);
         EXPECT_FALSE(m->err.has_value());
       }},
      {"licenses",
       {{"/licenses", std::string("[") + kLicense + "]"},
        {"/products", kProducts},
        {"/policies", kPolicies}},
       [](Session& s) {
         Licenses l;
         return l.load(s);
       },
       [](const std::vector<term::Msg>& msgs) {
         const auto* m = Find<LicensesLoadedPtr>(msgs);
         ASSERT_NE(m, nullptr);
         ASSERT_EQ((*m)->list.size(), 1u);
         EXPECT_EQ((*m)->products.at("prod-1"), "Tally");
         EXPECT_EQ((*m)->policies.at("pol-1").Name, "Pro");
       }},
      {"products",
       {{"/products", kProducts},
        {"/policies", kPolicies},
        {"/licenses", std::string("[") + kLicense + "]"}},
       [](Session& s) {
         Products p;
         return p.load(s);
       },
       [](const std::vector<term::Msg>& msgs) {
         const auto* m = Find<ProductsLoaded>(msgs);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->products.size(), 1u);
         EXPECT_EQ(m->policies.size(), 1u);
         EXPECT_EQ(m->licenses.total, 1);
       }},
      {"issue form",
       {{"/products", kProducts}, {"/policies", kPolicies}},
       [](Session& s) { return issueLicense(s); },
       [](const std::vector<term::Msg>& msgs) {
         const auto* f = Find<FormMsg>(msgs);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->title, "Issue a license");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Slow slow;
    for (const auto& [path, body] : c.routes) slow.Hold(path, body);
    term::Cmd cmd = c.load(slow.s);
    auto answer = std::async(std::launch::async, [&cmd] { return RunCmd(cmd); });
    EXPECT_TRUE(slow.held.WaitArrived(c.routes.size()))
        << slow.held.Arrived() << " of " << c.routes.size() << " requests sent before an answer";
    for (auto it = c.routes.rbegin(); it != c.routes.rend(); ++it) slow.held.Release(it->first);
    c.check(answer.get());
  }
}

// The app on a fake transport, its user known (an owner: every action allowed).
struct Shell {
  FakeAPI api = std::make_shared<FakeTransport>();
  Harness h{{MakeAccount("ann@acme.test", "Acme")}};

  Shell() {
    h.world->newClient = tallybrook::testing::FakeClients(api);
    api->Handle("GET", "/licenses", 200, std::string("[") + kLicense + "]");
    api->Handle("GET", "/products", 200, kProducts);
    api->Handle("GET", "/policies", 200, kPolicies);
    api->Handle("POST", "/licenses/lic-1/suspend", 200,
                R"({"id":"lic-1","key":"AAAA-BBBB-CCCC-DDDD","status":"SUSPENDED"})");
    h.Start(112, 40);
    auto me = std::make_shared<api::Me>();
    me->Email = "ann@acme.test";
    me->TenantName = "Acme";
    me->Permissions = {"licenses.read", "licenses.write", "products.write", "api_keys.write"};
    h.Send(MeMsg{.me = me});
  }
  // Runs the command as the runtime would and hands the app what it yields, in order; returns
  // the commands the app answered with (not run: they hold the toasts' timers).
  std::vector<term::Cmd> Deliver(const term::Cmd& cmd) {
    std::vector<term::Cmd> next;
    for (const auto& m : RunCmd(cmd)) next.push_back(h.Send(m));
    return next;
  }
  std::string Footer() { return term::StripANSI(h.app->footer(112)); }
  size_t Sent(const std::string& line) {
    size_t n = 0;
    for (const auto& l : api->Lines()) n += l == line;
    return n;
  }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(BusyLine, EveryTabsLoadShowsUntilItsAnswerIsIn) {
  struct Case {
    const char* key;
    const char* label;
  };
  for (const Case c : {Case{"p", "Loading products…"}, Case{"l", "Loading licenses…"},
                       Case{"k", "Loading api keys…"}, Case{"o", "Loading overview…"}}) {
    SCOPED_TRACE(c.key);
    Shell shell;
    term::Cmd load = shell.h.Key(c.key);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(shell.h.app->inFlight(), std::vector<std::string>{c.label});
    EXPECT_TRUE(Has(shell.Footer(), std::string("◌ ") + c.label)) << shell.Footer();
    shell.Deliver(load);
    EXPECT_TRUE(shell.h.app->inFlight().empty());
    EXPECT_FALSE(Has(shell.Footer(), "◌")) << shell.Footer();
  }
}

TEST(BusyLine, AnActionInFlightIsNotSentTwice) {
  Shell shell;
  shell.Deliver(shell.h.Key("l"));
  ASSERT_TRUE(Has(shell.h.Screen(), "c@x.test")) << shell.h.Screen();
  // "s", then yes, twice, before the first answer is in.
  std::vector<term::Cmd> sent;
  for (int i = 0; i < 2; ++i) {
    shell.h.Key("s");
    ASSERT_NE(shell.h.app->confirmOpen(), nullptr) << "the question opens before the next key";
    sent.push_back(shell.h.Key("y"));
  }
  ASSERT_NE(sent[0], nullptr);
  EXPECT_EQ(sent[1], nullptr) << "the second suspend is not sent";
  EXPECT_TRUE(Has(shell.Footer(), "◌ Suspending AAAA-XXXX-XXXX-XXXX…")) << shell.Footer();
  shell.Deliver(sent[0]);
  EXPECT_EQ(shell.Sent("POST /licenses/lic-1/suspend"), 1u);
  EXPECT_EQ(shell.h.app->toastShown().text, "AAAA-XXXX-XXXX-XXXX is now suspended.");
  EXPECT_FALSE(shell.h.app->toastShown().bad);
}

// ctrl+r says "Refreshed." only once the answers are in and none failed; presses while the
// reload is in flight start no other one.
TEST(Refresh, OneReloadPerTabAndItsWordWhenTheAnswersCame) {
  struct Case {
    const char* name;
    bool fails;
  };
  for (const Case c : {Case{"answered", false}, Case{"failed", true}}) {
    SCOPED_TRACE(c.name);
    Shell shell;
    shell.Deliver(shell.h.Key("l"));
    if (c.fails) shell.api->Unreachable("GET", "/licenses");
    shell.api->ClearRequests();
    term::Cmd reload = shell.h.Key("ctrl+r");
    ASSERT_NE(reload, nullptr);
    EXPECT_NE(shell.h.app->toastShown().text, "Refreshed.") << "nothing has come back yet";
    for (int i = 0; i < 20; ++i) EXPECT_EQ(shell.h.Key("ctrl+r"), nullptr) << "press " << i;
    auto next = shell.Deliver(reload);
    EXPECT_EQ(shell.Sent("GET /licenses"), 1u);
    const ToastMsg& toast = shell.h.app->toastShown();
    if (!c.fails) {
      EXPECT_EQ(toast.text, "Refreshed.");
      continue;
    }
    EXPECT_NE(toast.text, "Refreshed.");
    // The tab answered its failed list with the error's toast.
    bool said = false;
    for (const auto& cmd : next) {
      if (cmd == nullptr) continue;
      const auto msgs = RunCmd(cmd);
      const auto* t = Find<ToastMsg>(msgs);
      said = said || (t != nullptr && t->bad && Has(t->text, "Can't reach Tallybrook"));
    }
    EXPECT_TRUE(said);
  }
}

}  // namespace
}  // namespace tallybrook::tui
