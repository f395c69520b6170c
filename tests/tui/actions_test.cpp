// The actions against an in-process fake server: the permission gate, the forms and questions
// they open, the requests they send and the messages they end with.
#include "tui/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/tui_session.h"
#include "term/style.h"
#include "term/text.h"
#include "tui/messages.h"
#include "tui/requests.h"
#include "tui/tui_fixture.h"

namespace tallybrook::tui {
namespace {

using testing::FakeSession;
using testing::Find;
using testing::Key;
using testing::RunCmd;

// Two products; only prod-1 has a policy other than the trial.
const char* kProducts =
    R"([{"id":"prod-1","name":"Acme Editor","code":"ACME","createdAt":"2026-01-01T00:00:00Z"},
        {"id":"prod-2","name":"Beta","code":"BETA","createdAt":"2026-01-01T00:00:00Z"}])";

// Machines and days are pasted in unquoted, so "null" becomes a JSON null and digits become
// numbers; the string fields are not escaped, so callers pass plain text.
std::string policyJSON(const std::string& id, const std::string& product, const std::string& name,
                       const std::string& type, const std::string& machines,
                       const std::string& days) {
  return R"({"id":")" + id + R"(","productId":")" + product + R"(","name":")" + name +
         R"(","type":")" + type + R"(","maxMachines":)" + machines + R"(,"durationDays":)" + days +
         R"(,"createdAt":"2026-01-01T00:00:00Z"})";
}

// pol-1 is a 2-machine, 365-day subscription, pol-2 a perpetual policy with no limits and pol-3 a
// 1-machine, 14-day trial of the second product.
const std::string kPolicies =
    "[" + policyJSON("pol-1", "prod-1", "Pro", "SUBSCRIPTION", "2", "365") + "," +
    policyJSON("pol-2", "prod-1", "Forever", "PERPETUAL", "null", "null") + "," +
    policyJSON("pol-3", "prod-2", "Try", "TRIAL", "1", "14") + "]";

// Its status is SUSPENDED, and it answers suspend, revoke and reinstate alike, so any toast that
// says "suspended" took its wording from the returned licence.
const char* kLicense =
    R"({"id":"lic-1","productId":"prod-1","policyId":"pol-1","key":"ABCD-EFGH-IJKL",
        "status":"SUSPENDED","customerEmail":"cy@customer.test",
        "createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})";

// Its ACTIVE status differs from the server's answer on purpose, so the tests can tell which of
// the two a toast used.
api::License license() {
  api::License l;
  l.ID = "lic-1";
  l.Key = "ABCD-EFGH-IJKL";
  l.Status = "ACTIVE";
  l.CustomerEmail = "cy@customer.test";
  return l;
}

// The fingerprint stays fixed while the hostname varies, so a test can check what stands in for an
// empty hostname.
api::Machine machine(std::string hostname) {
  api::Machine m;
  m.ID = "act-1";
  m.Fingerprint = "fp-9f8e";
  m.Hostname = std::move(hostname);
  return m;
}

api::APIKey apiKey(bool revoked) {
  api::APIKey k;
  k.ID = "key-1";
  k.Name = "CI";
  k.Prefix = "tb_live_ab";
  // Only a revoked key carries RevokedAt; revokeAPIKey answers such a key without asking.
  if (revoked) k.RevokedAt = base::Time::FromUnix(1'700'000'000);
  return k;
}

api::Product product() {
  api::Product p;
  p.ID = "prod-1";
  p.Name = "Acme Editor";
  return p;
}

// The first message of type T that the command yields.
template <class T>
T first(const term::Cmd& cmd) {
  auto msgs = RunCmd(cmd);
  const T* m = Find<T>(msgs);
  // A missing message records a failure but returns a default T, so the test goes on to its later
  // checks instead of stopping.
  if (m == nullptr) {
    ADD_FAILURE() << "no message of the expected type";
    return T{};
  }
  return *m;
}

// The one message of a command that yields one (besides the request that carries it).
template <class T>
T only(const term::Cmd& cmd) {
  auto msgs = RunCmd(cmd);
  // RequestMsg only tracks a request in flight, so it is dropped before counting; anything else
  // besides the one expected message fails the size check.
  std::erase_if(msgs, [](const term::Msg& m) { return m.type() == typeid(RequestMsg); });
  EXPECT_EQ(msgs.size(), 1u);
  // The lambda serves as the Cmd handed to first: it yields the single message, or an empty Msg
  // that makes first report a failure.
  return first<T>([&] { return msgs.empty() ? term::Msg() : msgs[0]; });
}

void press(term::Form& f, const std::vector<std::string>& keys) {
  for (const auto& k : keys) f.Update(term::Msg(Key(k)));
}

void type(term::Form& f, const std::string& text) {
  // Typing turns the text into one key message per character, as a user would type it.
  for (const auto& k : Typing(text)) f.Update(term::Msg(k));
}

std::string plain(const std::string& s) { return term::StripANSI(s); }

class Actions : public TuiTest {
 protected:
  // Each test gets a fresh fake server and session, with no grants and no answers.
  FakeSession f;
};

// Every gated action, as a tab calls it.
struct Gated {
  // Each entry holds the permission its action checks, the words the denial toast ends with, and a
  // call made the way a tab makes it.
  const char* permission;
  const char* words;
  std::function<term::Cmd(const Session&)> call;
};

const std::vector<Gated>& gated() {
  // The function-local static is built on first use and shared by both gate tests.
  static const std::vector<Gated> all = {
      {"licenses.write", "issue licenses", [](const Session& s) { return issueLicense(s); }},
      {"products.write", "create products", [](const Session& s) { return createProduct(s); }},
      {"products.write", "create policies",
       [](const Session& s) { return createPolicy(s, product()); }},
      {"licenses.write", "suspend licenses",
       [](const Session& s) { return licenseAction(s, core::Suspend(), license()); }},
      {"licenses.write", "reinstate licenses",
       [](const Session& s) { return licenseAction(s, core::Reinstate(), license()); }},
      {"licenses.write", "revoke licenses",
       [](const Session& s) { return licenseAction(s, core::Revoke(), license()); }},
      {"licenses.write", "deactivate machines",
       [](const Session& s) { return deactivateMachine(s, machine("web-1")); }},
      {"api_keys.write", "create API keys", [](const Session& s) { return createAPIKey(s); }},
      {"api_keys.write", "revoke API keys",
       [](const Session& s) { return revokeAPIKey(s, apiKey(false)); }},
  };
  return all;
}

TEST_F(Actions, RefusedActionSendsNothingAndNamesTheRole) {
  const std::vector<std::string> every = {"licenses.read", "licenses.write", "products.write",
                                          "api_keys.write", "analytics.read"};
  for (const auto& g : gated()) {
    SCOPED_TRACE(g.words);
    // Everything but the one permission the action needs.
    std::vector<std::string> others;
    // Every permission except the one required, so a refusal can only come from that one missing
    // permission.
    for (const auto& p : every) {
      if (p != g.permission) others.push_back(p);
    }
    f.Grant(others, "Support");
    // A refusal yields only the toast; no form, question or request comes with it.
    auto toast = only<ToastMsg>(g.call(f.s));
    EXPECT_EQ(toast.text, std::string("Your role (Support) can't ") + g.words + ".");
    EXPECT_TRUE(toast.bad);
    EXPECT_FALSE(toast.reload);
    EXPECT_EQ(f.Requests(), 0u);
  }
}

TEST_F(Actions, AllowedActionGoesPastTheGate) {
  f.Answer("GET", "/products", kProducts);
  f.Answer("GET", "/policies", kPolicies);
  // Both while the user is unknown, with no grants yet, and once the three write permissions are
  // granted, the gate must let each action through.
  for (bool known : {false, true}) {
    if (known) f.Grant({"licenses.write", "products.write", "api_keys.write"});
    for (const auto& g : gated()) {
      SCOPED_TRACE(std::string(g.words) + (known ? " (known user)" : " (user not yet known)"));
      for (const auto& m : RunCmd(g.call(f.s))) {
        // The pointer form of any_cast gives nullptr for any other message type, so only toasts
        // are checked for a refusal.
        if (const auto* t = std::any_cast<ToastMsg>(&m)) {
          EXPECT_EQ(t->text.find("can't"), std::string::npos) << t->text;
        }
      }
    }
  }
}

TEST_F(Actions, DenialRoleIsCleaned) {
  // The role name carries ESC and BEL bytes, and neither may reach the toast text.
  f.Grant({}, "Ops\x1b]0;pwned\x07");
  auto toast = only<ToastMsg>(createProduct(f.s));
  EXPECT_EQ(toast.text.find('\x1b'), std::string::npos);
  EXPECT_EQ(toast.text.find('\x07'), std::string::npos);
}

TEST(WholeNumber, AcceptsNonNegativeIntegers) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Surrounding spaces, a leading plus and "-0" pass; a negative value, a decimal, an exponent, an
  // inner space, a doubled sign and a 20-digit number that overflows all fail.
  const Case cases[] = {{"0", true},    {"7", true},
                        {" 12 ", true}, {"+3", true},
                        {"-0", true},   {"-1", false},
                        {"", false},    {"  ", false},
                        {"1.5", false}, {"abc", false},
                        {"4 2", false}, {"+-2", false},
                        {"1e3", false}, {"99999999999999999999", false}};
  for (const auto& c : cases) {
    auto r = wholeNumber(c.text);
    EXPECT_EQ(r.ok(), c.ok) << '"' << c.text << '"';
    if (!r.ok()) {
      // Every failure carries the same message, which the policy form shows under its machines
      // field.
      EXPECT_EQ(r.error().Text(), "enter a whole number");
    }
  }
}

// ---- Issuing -------------------------------------------------------------------------------

TEST_F(Actions, IssueLoadsPoliciesThenOpensTheForm) {
  f.Answer("GET", "/products", kProducts);
  f.Answer("GET", "/policies", kPolicies);
  // pol-3 is passed in, so the selection below should land on it.
  auto msgs = RunCmd(issueLicense(f.s, "pol-3"));
  // The OpeningMsg shows the form at once while policies load, and the FormMsg follows with it
  // filled in.
  ASSERT_EQ(msgs.size(), 2u);
  const auto* opening = Find<OpeningMsg>(msgs);
  ASSERT_NE(opening, nullptr) << "the form shows at once, loading";
  EXPECT_EQ(opening->title, "Issue a license");
  EXPECT_EQ(opening->loading, "Loading policies…");
  const auto* fm = Find<FormMsg>(msgs);
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->title, "Issue a license");
  auto reqs = f.server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Side by side: in either order.
  std::vector<std::string> asked = {reqs[0].target, reqs[1].target};
  // The two GETs go out side by side, so their order is not fixed and is sorted before comparing.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/api/v1/policies", "/api/v1/products"}));

  auto& fields = fm->form->Groups().at(0).Fields();
  ASSERT_EQ(fields.size(), 3u);
  auto* select = dynamic_cast<term::Select<std::string>*>(fields[0].get());
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->GetTitle(), "Product and policy");
  // Index 2 is pol-3, the third policy in the order the service listed them.
  EXPECT_EQ(select->Selected(), 2u) << "the policy passed in";
  EXPECT_EQ(fields[1]->GetTitle(), "Customer email");
  EXPECT_EQ(fields[2]->GetTitle(), "Customer name");
  EXPECT_EQ(fields[2]->GetDescription(), "Optional");

  // Labels: "product › policy" in 26 cells, one space, the terms.
  const std::string view = plain(select->View());
  // "Acme Editor › Pro" is 17 cells, padded with 9 spaces to 26, then one more space before the
  // terms.
  EXPECT_NE(view.find("Acme Editor › Pro          Subscription · 2 machines · 365 days"),
            std::string::npos)
      << view;
  // Null machines and null days read as unlimited and never expires.
  EXPECT_NE(view.find("Acme Editor › Forever      Perpetual · unlimited machines · never expires"),
            std::string::npos)
      << view;
  // A count of one takes the singular "machine".
  EXPECT_NE(view.find("Beta › Try                 Trial · 1 machine · 14 days"), std::string::npos)
      << view;

  // Without a policy, or with one the service does not know, the first is chosen.
  for (const char* id : {"", "pol-gone"}) {
    auto again = RunCmd(issueLicense(f.s, id));
    const auto* form = Find<FormMsg>(again);
    ASSERT_NE(form, nullptr);
    // SelectBase is enough here, because only the selected index is read.
    auto* sel = dynamic_cast<term::SelectBase*>(form->form->Groups()[0].Fields()[0].get());
    EXPECT_EQ(sel->Selected(), 0u) << id;
  }
}

TEST_F(Actions, IssueLabelsAreCutToTheirColumnAndTheListHeightIsCapped) {
  f.Answer("GET", "/products",
           R"([{"id":"p","name":"A product with a long name","code":"P",
                "createdAt":"2026-01-01T00:00:00Z"}])");
  struct Case {
    int policies;
    int optionRows;  // the height less the title line
  };
  // The list shows one row per policy up to 7, so 10 policies still give 7 option rows.
  for (const Case c : {Case{3, 3}, Case{6, 6}, Case{10, 7}}) {
    std::string list = "[";
    for (int i = 0; i < c.policies; ++i) {
      if (i > 0) list += ",";
      list += policyJSON("pol-" + std::to_string(i), "p", "Pro", "TRIAL", "1", "7");
    }
    f.Answer("GET", "/policies", list + "]");
    auto fm = first<FormMsg>(issueLicense(f.s));
    ASSERT_NE(fm.form, nullptr);
    auto lines = term::Lines(plain(fm.form->Groups()[0].Fields()[0]->View()));
    int options = 0;
    for (const auto& l : lines) {
      if (l.find("A product with") != std::string::npos) {
        ++options;
        // The policy's name stays whole; the product gives up its cells first.
        EXPECT_NE(l.find("A product with a lo… › Pro Trial · 1 machine · 7 days"),
                  std::string::npos)
            << l;
      }
    }
    EXPECT_EQ(options, c.optionRows) << c.policies << " policies";
  }
}

TEST_F(Actions, IssueFailuresAndNoPolicies) {
  struct Case {
    const char* what;
    int productsStatus;
    const char* policies;
    int policiesStatus;
    bool expired;
    const char* toast;
  };
  const Case cases[] = {
      {"no policy yet", 200, "[]", 200, false, "Create a product and a policy first (p, then n)."},
      {"products fail", 500, "[]", 200, false, nullptr},
      {"policies fail", 200, "[]", 503, false, nullptr},
      {"session refused", 401, "[]", 200, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Any non-200 case answers with an error body carrying a detail.
    f.Answer("GET", "/products", c.productsStatus == 200 ? kProducts : R"({"detail":"down"})",
             c.productsStatus);
    f.Answer("GET", "/policies", c.policiesStatus == 200 ? c.policies : R"({"detail":"down"})",
             c.policiesStatus);
    auto msgs = RunCmd(issueLicense(f.s));
    EXPECT_EQ(Find<FormMsg>(msgs), nullptr);
    if (c.expired) {
      EXPECT_NE(Find<ExpiredMsg>(msgs), nullptr);
      // An expired session gets no toast to check, so the case ends here.
      continue;
    }
    const auto* t = Find<ToastMsg>(msgs);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->bad);
    EXPECT_FALSE(t->reload);
    if (c.toast) {
      EXPECT_EQ(t->text, c.toast);
    }
  }
}

TEST_F(Actions, IssueSendsTrimmedAnswersCopiesTheKeyAndReloads) {
  f.Answer("GET", "/products", kProducts);
  f.Answer("GET", "/policies", kPolicies);
  // The answer names pol-2, matching the policy chosen by the keys below.
  f.Answer("POST", "/licenses",
           R"({"id":"lic-9","policyId":"pol-2","key":"WXYZ-1234-5678","status":"ACTIVE",
               "customerEmail":"ann@customer.test","createdAt":"2026-01-01T00:00:00Z",
               "updatedAt":"2026-01-01T00:00:00Z"})");
  auto fm = first<FormMsg>(issueLicense(f.s));
  ASSERT_NE(fm.form, nullptr);
  auto& form = *fm.form;
  form.Init();
  // Down selects pol-2, Forever; enter confirms it, and enter on the empty email trips the
  // required check.
  press(form, {"down", "enter", "enter"});
  EXPECT_EQ(form.State(), term::FormState::Normal);
  EXPECT_EQ(form.Focused()->Error(), "Customer email is required");
  // Spaces are trimmed before the required check, so a blank entry still fails.
  type(form, "   ");
  press(form, {"enter"});
  EXPECT_EQ(form.Focused()->Error(), "Customer email is required") << "blank is not an address";
  type(form, "ann@customer.test  ");
  press(form, {"enter"});
  // A blank customer name is optional and is left out of the request body, as checked below.
  type(form, "  ");
  press(form, {"enter"});
  ASSERT_EQ(form.State(), term::FormState::Completed);
  // Cleared so that Last() below is the POST and not the earlier GETs.
  f.server.ClearRequests();

  auto msgs = RunCmd(fm.done(f.s));
  ASSERT_EQ(msgs.size(), 2u);
  ASSERT_NE(Find<RequestMsg>(msgs), nullptr);
  EXPECT_EQ(Find<RequestMsg>(msgs)->label, "Issuing…");
  const auto* t = Find<ToastMsg>(msgs);
  ASSERT_NE(t, nullptr);
  // Only the first group of the key is shown, the rest masked, while the whole key goes to the
  // clipboard.
  EXPECT_EQ(t->text, "Issued WXYZ-XXXX-XXXX (Forever) to ann@customer.test. Key copied.");
  EXPECT_FALSE(t->bad);
  EXPECT_TRUE(t->reload);
  EXPECT_EQ(f.copied, std::vector<std::string>{"WXYZ-1234-5678"});
  auto last = f.server.Last();
  EXPECT_EQ(last.method, "POST");
  EXPECT_EQ(last.target, "/api/v1/licenses");
  EXPECT_EQ(last.body.find("customerName"), std::string::npos) << last.body;
  EXPECT_NE(last.body.find(R"("customerEmail":"ann@customer.test")"), std::string::npos)
      << last.body;
  EXPECT_NE(last.body.find(R"("policyId":"pol-2")"), std::string::npos) << last.body;
}

TEST_F(Actions, AbortedFormSendsNothing) {
  f.Answer("GET", "/products", kProducts);
  f.Answer("GET", "/policies", kPolicies);
  // Each action that opens a form, so a cancelled form is checked for all four.
  const std::function<term::Cmd()> opens[] = {
      [&] { return issueLicense(f.s); },
      [&] { return createProduct(f.s); },
      [&] { return createPolicy(f.s, product()); },
      [&] { return createAPIKey(f.s); },
  };
  for (const auto& open : opens) {
    auto fm = first<FormMsg>(open());
    ASSERT_NE(fm.form, nullptr);
    f.server.ClearRequests();
    auto keys = term::DefaultKeyMap();
    // Esc is bound to quit so that it aborts the form.
    keys.quit.SetKeys({"esc"}, "esc", "cancel");
    fm.form->WithKeyMap(keys);
    fm.form->Init();
    type(*fm.form, "x");
    // Text is typed first, so even an edited form sends nothing once it is aborted.
    press(*fm.form, {"esc"});
    EXPECT_EQ(fm.form->State(), term::FormState::Aborted) << fm.title;
    EXPECT_EQ(f.Requests(), 0u) << fm.title;
  }
}

// ---- Products and policies -----------------------------------------------------------------

TEST_F(Actions, CreateProduct) {
  f.Answer(
      "POST", "/products",
      R"({"id":"prod-9","name":"Acme Sync","code":"SYNC","createdAt":"2026-01-01T00:00:00Z"})");
  auto fm = only<FormMsg>(createProduct(f.s));
  EXPECT_EQ(fm.title, "New product");
  auto& form = *fm.form;
  auto& fields = form.Groups().at(0).Fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->GetTitle(), "Product name");
  // The placeholder shows the example product name while the field is empty.
  EXPECT_NE(plain(fields[0]->View()).find("Acme Editor"), std::string::npos) << "placeholder";
  EXPECT_EQ(fields[1]->GetTitle(), "Description");
  EXPECT_EQ(fields[1]->GetDescription(), "Optional");
  form.Init();
  press(form, {"enter"});
  EXPECT_EQ(form.Focused()->Error(), "Name is required");

  struct Case {
    const char* description;
    const char* body;
  };
  // An empty description is not sent.
  for (const Case c :
       {Case{"", R"({"name":"Acme Sync"})"},
        Case{" Two-way sync ", R"({"name":"Acme Sync","description":"Two-way sync"})"}}) {
    // A fresh form for each case, because a completed form is not reused.
    auto again = only<FormMsg>(createProduct(f.s));
    again.form->Init();
    type(*again.form, " Acme Sync ");
    press(*again.form, {"enter"});
    type(*again.form, c.description);
    press(*again.form, {"enter"});
    ASSERT_EQ(again.form->State(), term::FormState::Completed);
    auto t = only<ToastMsg>(again.done(f.s));
    EXPECT_EQ(t.text, "Created Acme Sync. Open it (enter) and add a policy (n).");
    EXPECT_TRUE(t.reload);
    EXPECT_FALSE(t.bad);
    auto last = f.server.Last();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.target, "/api/v1/products");
    EXPECT_EQ(last.body, c.body);
  }
}

TEST_F(Actions, PolicyFormStartsWithItsDefaults) {
  auto fm = only<FormMsg>(createPolicy(f.s, product()));
  EXPECT_EQ(fm.title, "New policy for Acme Editor");
  auto& groups = fm.form->Groups();
  ASSERT_EQ(groups.size(), 2u);
  auto& first = groups[0].Fields();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]->GetTitle(), "Policy name");
  // The form starts filled in: a Pro subscription for 2 machines and 365 days.
  EXPECT_EQ(dynamic_cast<term::Input&>(*first[0]).GetValue(), "Pro");
  auto& type = dynamic_cast<term::Select<std::string>&>(*first[1]);
  EXPECT_EQ(type.GetTitle(), "Type");
  EXPECT_EQ(*type.GetValue(), "SUBSCRIPTION");
  const std::string options = plain(type.View());
  EXPECT_NE(options.find("Subscription  expires after a number of days"), std::string::npos)
      << options;
  EXPECT_NE(options.find("Perpetual     never expires"), std::string::npos);
  EXPECT_NE(options.find("Trial         short, time-limited"), std::string::npos);
  EXPECT_EQ(first[2]->GetTitle(), "Machines per license");
  EXPECT_EQ(first[2]->GetDescription(), "0 = unlimited");
  EXPECT_EQ(dynamic_cast<term::Input&>(*first[2]).GetValue(), "2");
  auto& days = dynamic_cast<term::Input&>(*groups[1].Fields().at(0));
  EXPECT_EQ(days.GetTitle(), "Duration in days");
  EXPECT_EQ(days.GetValue(), "365");
  // The duration page is visible because Subscription is the starting type.
  EXPECT_FALSE(groups[1].Hidden());
}

TEST_F(Actions, CreatePolicyRequests) {
  f.Answer("POST", "/policies",
           R"({"id":"pol-9","productId":"prod-1","name":"Team","type":"TRIAL",
               "maxMachines":5,"durationDays":30,"createdAt":"2026-01-01T00:00:00Z"})");
  struct Case {
    const char* what;
    // Perpetual skips the duration page; Subscription and Trial keep it.
    int typeDowns;         // from Subscription: 1 Perpetual, 2 Trial
    const char* machines;  // replaces "2"
    const char* days;      // replaces "365"; nullptr: the page is skipped
    const char* body;      // nullptr: refused before sending
  };
  const Case cases[] = {
      {"subscription", 0, "5", "30",
       R"({"productId":"prod-1","name":"Team","type":"SUBSCRIPTION","maxMachines":5,"durationDays":30})"},
      {"perpetual, unlimited", 1, "0", nullptr,
       R"({"productId":"prod-1","name":"Team","type":"PERPETUAL","maxMachines":null,"durationDays":null})"},
      {"trial, signed", 2, " +3 ", "14",
       R"({"productId":"prod-1","name":"Team","type":"TRIAL","maxMachines":3,"durationDays":14})"},
      {"trial without a duration", 2, "1", "0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.server.ClearRequests();
    auto fm = only<FormMsg>(createPolicy(f.s, product()));
    auto& form = *fm.form;
    form.Init();
    // Ctrl+u clears the prefilled "Pro" before the new name is typed.
    press(form, {"ctrl+u"});
    type(form, " Team ");
    press(form, {"enter"});
    for (int i = 0; i < c.typeDowns; ++i) press(form, {"down"});
    // Enter confirms the type, and ctrl+u clears the prefilled "2".
    press(form, {"enter", "ctrl+u"});
    type(form, c.machines);
    press(form, {"enter"});
    if (c.days != nullptr) {
      ASSERT_EQ(form.State(), term::FormState::Normal);
      EXPECT_EQ(form.Focused()->GetTitle(), "Duration in days");
      press(form, {"ctrl+u"});
      type(form, c.days);
      press(form, {"enter"});
    }
    ASSERT_EQ(form.State(), term::FormState::Completed);
    auto t = only<ToastMsg>(fm.done(f.s));
    // The zero-day trial completes the form but is refused on done, with no request sent.
    if (c.body == nullptr) {
      EXPECT_EQ(t.text, "Subscription and trial policies need a duration in days.");
      EXPECT_TRUE(t.bad);
      EXPECT_FALSE(t.reload);
      EXPECT_EQ(f.Requests(), 0u);
      continue;
    }
    EXPECT_EQ(t.text, "Created policy Team. Press i to issue a license with it.");
    EXPECT_TRUE(t.reload);
    auto last = f.server.Last();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.target, "/api/v1/policies");
    EXPECT_EQ(last.body, c.body);
  }
}

TEST_F(Actions, PolicyMachinesMustBeAWholeNumber) {
  auto fm = only<FormMsg>(createPolicy(f.s, product()));
  auto& form = *fm.form;
  form.Init();
  // Enter keeps the name, enter keeps Subscription, and ctrl+u clears the machines field for "-1".
  press(form, {"enter", "enter", "ctrl+u"});
  type(form, "-1");
  press(form, {"enter"});
  EXPECT_EQ(form.State(), term::FormState::Normal);
  EXPECT_EQ(form.Focused()->Error(), "enter a whole number");
}

// ---- Licences and machines -----------------------------------------------------------------

TEST_F(Actions, LicenseActionsAskForSuspendAndRevokeOnly) {
  // All three actions get the same SUSPENDED licence back, so one toast text covers every case.
  f.Answer("POST", "/licenses/lic-1/suspend", kLicense);
  f.Answer("POST", "/licenses/lic-1/revoke", kLicense);
  f.Answer("POST", "/licenses/lic-1/reinstate", kLicense);
  struct Case {
    const core::LicenseAction& action;
    const char* title;  // nullptr: no question
    bool danger;
    const char* body;
  };
  const Case cases[] = {
      {core::Revoke(), "Revoke ABCD-XXXX-XXXX?", true,
       "cy@customer.test loses access: their app is told REVOKED within seconds. This can't be "
       "undone."},
      {core::Suspend(), "Suspend ABCD-XXXX-XXXX?", false,
       "Their app is told SUSPENDED until you reinstate the license (s again)."},
      {core::Reinstate(), nullptr, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.name);
    f.server.ClearRequests();
    auto l = license();
    term::Cmd cmd = licenseAction(f.s, c.action, l);
    // A reload while the question is open changes the tab's records, not the action's copy.
    l.ID = "lic-other";
    term::Cmd perform = cmd;
    if (c.title != nullptr) {
      auto q = only<ConfirmMsg>(cmd);
      EXPECT_EQ(q.title, c.title);
      EXPECT_EQ(q.danger, c.danger);
      EXPECT_EQ(q.body, c.body);
      EXPECT_EQ(f.Requests(), 0u) << "nothing before the answer";
      // yes() is the command that sends the request; nothing is sent before it runs.
      perform = q.yes();
    }
    auto t = only<ToastMsg>(perform);
    EXPECT_EQ(t.text, "ABCD-XXXX-XXXX is now suspended.") << "the licence the service returned";
    EXPECT_TRUE(t.reload);
    EXPECT_FALSE(t.bad);
    auto last = f.server.Last();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.target, std::string("/api/v1/licenses/lic-1/") + c.action.name);
  }
}

TEST_F(Actions, FailedRequestGoesToFailed) {
  // A 409 detail from the service appears in the failure toast; a 401 ends in ExpiredMsg instead.
  f.Answer("POST", "/licenses/lic-1/reinstate", R"({"detail":"license is revoked"})", 409);
  auto t = only<ToastMsg>(licenseAction(f.s, core::Reinstate(), license()));
  EXPECT_TRUE(t.bad);
  EXPECT_FALSE(t.reload);
  EXPECT_NE(t.text.find("license is revoked"), std::string::npos) << t.text;

  f.Answer("DELETE", "/api-keys/key-1", "{}", 401);
  auto q = only<ConfirmMsg>(revokeAPIKey(f.s, apiKey(false)));
  auto msgs = RunCmd(q.yes());
  EXPECT_NE(Find<ExpiredMsg>(msgs), nullptr);
}

TEST_F(Actions, DeactivateMachineNamesItByHostOrFingerprint) {
  f.Answer("POST", "/activations/act-1/deactivate",
           R"({"id":"act-1","licenseId":"lic-1","fingerprint":"fp-9f8e","active":false})");
  struct Case {
    const char* hostname;
    const char* label;
  };
  // With no hostname the fingerprint names the machine.
  for (const Case c : {Case{"web-1", "web-1"}, Case{"", "fp-9f8e"}}) {
    f.server.ClearRequests();
    auto q = only<ConfirmMsg>(deactivateMachine(f.s, machine(c.hostname)));
    EXPECT_EQ(q.title, std::string("Deactivate ") + c.label + "?");
    EXPECT_FALSE(q.danger);
    EXPECT_EQ(q.body,
              "Frees its slot. If the app runs there again it activates again (when a slot is "
              "free).");
    EXPECT_EQ(f.Requests(), 0u);
    auto t = only<ToastMsg>(q.yes());
    EXPECT_EQ(t.text, std::string("Deactivated ") + c.label + ".");
    EXPECT_TRUE(t.reload);
    auto last = f.server.Last();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.target, "/api/v1/activations/act-1/deactivate");
  }
}

// ---- API keys ------------------------------------------------------------------------------

TEST_F(Actions, CreateAPIKeyShowsTheSecretOnce) {
  f.Answer("POST", "/api-keys",
           R"({"id":"key-9","name":"CI","prefix":"tb_live_9","key":"tb_live_9s3cr3t",
               "createdAt":"2026-01-01T00:00:00Z"})");
  auto fm = only<FormMsg>(createAPIKey(f.s));
  EXPECT_EQ(fm.title, "New API key");
  auto& fields = fm.form->Groups().at(0).Fields();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0]->GetTitle(), "Name this key");
  EXPECT_EQ(fields[0]->GetDescription(),
            "Where will it be used? e.g. \"Acme Editor 2.x\" or \"CI\"");
  fm.form->Init();
  press(*fm.form, {"enter"});
  EXPECT_EQ(fm.form->Focused()->Error(), "Name is required");
  type(*fm.form, "  CI ");
  press(*fm.form, {"enter"});
  ASSERT_EQ(fm.form->State(), term::FormState::Completed);
  auto secret = only<SecretMsg>(fm.done(f.s));
  EXPECT_EQ(secret.title, "API key “CI”");
  // The full secret appears only in the SecretMsg, and nothing goes to the clipboard.
  EXPECT_EQ(secret.value, "tb_live_9s3cr3t");
  EXPECT_EQ(secret.note,
            "Copy it now: it won't be shown again. It can validate licenses (in your app or CI), "
            "never manage them.");
  EXPECT_TRUE(f.copied.empty()) << "copied only when asked";
  auto last = f.server.Last();
  EXPECT_EQ(last.method, "POST");
  EXPECT_EQ(last.target, "/api/v1/api-keys");
  // The name is sent trimmed.
  EXPECT_EQ(last.body, R"({"name":"CI"})");
}

TEST_F(Actions, RevokeAPIKey) {
  f.Grant({"api_keys.write"});
  // A key already revoked gets a plain note, neither bad nor reloading, with no question and no
  // request.
  auto already = only<ToastMsg>(revokeAPIKey(f.s, apiKey(true)));
  EXPECT_EQ(already.text, "That key is already revoked.");
  EXPECT_FALSE(already.bad);
  EXPECT_FALSE(already.reload);
  EXPECT_EQ(f.Requests(), 0u);

  // The DELETE answers 204 with no body, and the action still reports success.
  f.server.Handle("DELETE", "/api/v1/api-keys/key-1", tallybrook::testing::Answer(204));
  auto key = apiKey(false);
  auto q = only<ConfirmMsg>(revokeAPIKey(f.s, key));
  EXPECT_EQ(q.title, "Revoke API key “CI”?");
  EXPECT_TRUE(q.danger);
  // The key's prefix, followed by an ellipsis, names the apps that stop validating.
  EXPECT_EQ(q.body, "Apps using tb_live_ab… stop validating licenses right away.");
  EXPECT_EQ(f.Requests(), 0u);
  auto t = only<ToastMsg>(q.yes());
  EXPECT_EQ(t.text, "Revoked CI.");
  EXPECT_TRUE(t.reload);
  auto last = f.server.Last();
  EXPECT_EQ(last.method, "DELETE");
  EXPECT_EQ(last.target, "/api/v1/api-keys/key-1");
}

TEST_F(Actions, ServiceTextIsCleaned) {
  // The product name the service returns holds an ESC byte, which must not reach the toast.
  f.Answer("POST", "/products",
           R"({"id":"p","name":"Evil\u001b[2J","code":"E","createdAt":"2026-01-01T00:00:00Z"})");
  auto fm = only<FormMsg>(createProduct(f.s));
  fm.form->Init();
  type(*fm.form, "x");
  press(*fm.form, {"enter", "enter"});
  auto t = only<ToastMsg>(fm.done(f.s));
  EXPECT_EQ(t.text.find('\x1b'), std::string::npos);
  // rfind from position 0 is a starts-with check: the name's readable part stays in the text.
  EXPECT_EQ(t.text.rfind("Created Evil", 0), 0u) << t.text;

  auto key = apiKey(false);
  key.Name = "CI\x1b]0;x\x07";
  auto q = only<ConfirmMsg>(revokeAPIKey(f.s, key));
  EXPECT_EQ(q.title.find('\x1b'), std::string::npos);
}

// ---- Dashboard -----------------------------------------------------------------------------

TEST_F(Actions, OpenDashboardNeedsNoPermission) {
  // No permissions at all, yet the dashboard still opens.
  f.Grant({});
  f.s.account.Server = "https://api.tallybrook.example";
  for (bool works : {true, false}) {
    f.browserWorks = works;
    f.opened.clear();
    auto t = only<ToastMsg>(openDashboard(f.s));
    ASSERT_EQ(f.opened.size(), 1u);
    const std::string url = f.opened[0];
    EXPECT_EQ(url, config::DashboardURL("https://api.tallybrook.example"));
    // "Opened" when the browser starts, and otherwise "Open" with the address to open by hand.
    EXPECT_EQ(t.text, (works ? "Opened " : "Open ") + url);
    EXPECT_FALSE(t.bad);
    EXPECT_EQ(t.refused, !works) << "no tick for a browser that never started";
    EXPECT_FALSE(t.reload);
  }
}

}  // namespace
}  // namespace tallybrook::tui
