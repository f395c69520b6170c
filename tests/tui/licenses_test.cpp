/*
 * Drives the licences tab against a fake session and fake HTTP server, checking what it draws and
 * what each key yields. Tests put data in by feeding LicensesLoaded or LicenseDetailLoaded
 * messages through update. Keys pressed on the tab return commands, which the tests run by calling
 * them or through testing::Follow before feeding the resulting message back, as the event loop
 * would. A key that changes a licence or a machine ends in a confirmation question, a toast, or a
 * request sent at once, and the fake server records which requests arrived. SetUp grants write
 * rights, and tests swap in a fresh tab when a case needs a clean state.
 */
#include "tui/licenses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "support/fake_server.h"
#include "support/tui_session.h"
#include "term/text.h"
#include "tui/tui_fixture.h"

namespace tallybrook::tui {
namespace {

using tallybrook::testing::Answer;
using tallybrook::testing::FakeServer;
using testing::Key;

// Ages are counted back from this instant: Ago(600) shows as "10m ago" and the three-day CreatedAt
// as "3d ago".
const base::Time kNow = base::Time::FromUnix(1'800'000'000);  // the fake session's clock

base::Time Ago(int64_t seconds) { return base::Time::FromUnix(kNow.Unix() - seconds); }

// Every licence is on prod-1 and pol-1, which Loaded names Editor and Pro, so each row reads
// "Editor › Pro".
api::License Lic(std::string id, std::string key, std::string status, std::string email,
                 std::string name = "") {
  api::License l;
  l.ID = std::move(id);
  l.ProductID = "prod-1";
  l.PolicyID = "pol-1";
  l.Key = std::move(key);
  l.Status = std::move(status);
  l.CustomerEmail = std::move(email);
  l.CustomerName = std::move(name);
  l.CreatedAt = Ago(3 * 86400);
  return l;
}

// One licence per status, l1 to l4. Only l1 has a customer name, and every key group differs, so a
// hidden group can be searched for.
std::vector<api::License> Sample() {
  return {
      Lic("l1", "AAAA-BBBB-CCCC-DDDD", "ACTIVE", "ann@corp.test", "Ann Lee"),
      Lic("l2", "EEEE-FFFF-GGGG-HHHH", "SUSPENDED", "bob@corp.test"),
      Lic("l3", "JJJJ-KKKK-LLLL-MMMM", "REVOKED", "cy@corp.test"),
      Lic("l4", "NNNN-PPPP-QQQQ-RRRR", "EXPIRED", "dee@corp.test"),
  };
}

// MaxMachines sets the card's machine terms: 3 gives "3 machines" and "2 of 3", and no value gives
// "unlimited".
api::Policy Pol(std::optional<int64_t> machines) {
  api::Policy p;
  p.ID = "pol-1";
  p.ProductID = "prod-1";
  p.Name = "Pro";
  p.Type = "SUBSCRIPTION";
  p.MaxMachines = machines;
  p.DurationDays = 365;
  return p;
}

// The list with one product and one policy keyed by their ids; machines passes through to the
// policy's limit.
LicensesLoadedPtr Loaded(std::vector<api::License> list, std::optional<int64_t> machines = 3) {
  auto out = std::make_shared<LicensesLoaded>();
  out->list = std::move(list);
  out->products = {{"prod-1", "Editor"}};
  out->policies = {{"pol-1", Pol(machines)}};
  return out;
}

// A machine of l1 seen ten minutes ago. Its fingerprint is "fp-" plus the id, which is the name a
// machine without a host gets in the deactivate question.
api::Machine Mach(std::string id, std::string host, bool active) {
  api::Machine m;
  m.ID = std::move(id);
  m.LicenseID = "l1";
  m.Fingerprint = "fp-" + m.ID;
  m.Hostname = std::move(host);
  m.Active = active;
  m.LastSeenAt = Ago(600);
  return m;
}

api::ValidationEntry Check(std::string code, int64_t ago) {
  api::ValidationEntry e;
  e.Code = std::move(code);
  e.At = Ago(ago);
  return e;
}

std::string Plain(const std::string& view) { return term::StripANSI(view); }

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The tab lives behind a unique_ptr, so a test can start over with a fresh one while the session,
// its grants and the fake server stay.
class LicensesTest : public TuiTest {
 protected:
  testing::FakeSession fake;
  FakeServer& server = fake.server;
  Session& s = fake.s;
  std::unique_ptr<Licenses> tab = std::make_unique<Licenses>();

  void SetUp() override {
    TuiTest::SetUp();
    // Tests run with write rights unless they call Allow(false).
    Allow(true);
  }

  // The role name granted here is the one refusal toasts quote, such as "Your role (Viewer)".
  void Allow(bool write) {
    if (write) {
      fake.Grant({"licenses.read", "licenses.write"}, "Owner");
    } else {
      fake.Grant({"licenses.read"}, "Viewer");
    }
  }

  term::Cmd Press(const std::string& k) { return tab->update(s, term::Msg(Key(k))); }
  // Messages fed back must yield no command; an update that yields one is called through
  // tab->update directly.
  void Feed(const term::Msg& m) { EXPECT_EQ(tab->update(s, m), nullptr); }
  std::string View(int w = 112, int h = 30) { return Plain(tab->view(s, w, h)); }

  // Loads the sample and opens the first licence's detail.
  void OpenDetail(LicenseDetailLoaded answer, std::optional<int64_t> machines = 3) {
    // Enter on the first row yields the detail's load command, which is left unrun. The caller's
    // answer is fed instead, tagged l1 and given l1's record when it has none.
    Feed(Loaded(Sample(), machines));
    ASSERT_NE(Press("enter"), nullptr);
    answer.id = "l1";
    if (!answer.license) answer.license = std::make_shared<const api::License>(Sample()[0]);
    Feed(answer);
  }

  // Moves the cursor to the licence with this id.
  void Select(const std::string& id) {
    // Presses down at most eight times, stopping if nothing is selected; the assertion then checks
    // that the id was reached.
    for (int i = 0; i < 8 && tab->table().selected() && tab->table().selected()->id != id; ++i) {
      Press("down");
    }
    ASSERT_EQ(tab->table().selected()->id, id);
  }
};

template <class T>
const T* As(const term::Msg& m) {
  // Null when the message holds another type or nothing.
  return std::any_cast<T>(&m);
}

TEST_F(LicensesTest, ListShowsRowsHeadingAndCells) {
  EXPECT_TRUE(Has(View(), "Loading licenses…"));
  Feed(Loaded(Sample()));
  std::string v = View();
  // Keys are masked to their first group with X's in the rest. The summary counts the rows and
  // names the status filter in use.
  EXPECT_TRUE(Has(v, "4 licenses  showing all · keys masked, v shows one")) << v;
  EXPECT_TRUE(Has(v, "KEY")) << v;
  EXPECT_TRUE(Has(v, "PRODUCT › POLICY")) << v;
  EXPECT_TRUE(Has(v, "AAAA-XXXX-XXXX-XXXX")) << v;
  EXPECT_FALSE(Has(v, "BBBB")) << v;
  EXPECT_TRUE(Has(v, "Ann Lee ann@corp.test")) << v;  // name, then the e-mail
  EXPECT_TRUE(Has(v, "bob@corp.test")) << v;
  EXPECT_TRUE(Has(v, "Editor › Pro")) << v;
  for (const char* badge : {"● active", "● suspended", "● revoked", "● expired"}) {
    EXPECT_TRUE(Has(v, badge)) << badge;
  }
  EXPECT_TRUE(Has(v, "never")) << v;

  Feed(Loaded({}));
  EXPECT_TRUE(Has(View(), "0 licenses"));
  EXPECT_TRUE(Has(View(), "No licenses yet. Press n to issue one."));
}

TEST_F(LicensesTest, OutsideTextIsCleaned) {
  auto list = Sample();
  // Terminal control sequences in customer data are removed from the raw output, and the escape
  // byte shows as U+FFFD after "Evil".
  list[0].CustomerName = "Evil\x1b]0;title\x07";
  list[0].Key = "AB\x1b[2J-CCCC";
  Feed(Loaded(list));
  std::string raw = tab->view(s, 112, 30);
  EXPECT_FALSE(Has(raw, "\x1b]0;")) << raw;
  EXPECT_FALSE(Has(raw, "\x1b[2J")) << raw;
  EXPECT_TRUE(Has(Plain(raw), "Evil\uFFFD")) << Plain(raw);
}

TEST_F(LicensesTest, StatusFilterCyclesAndAsksTheService) {
  // The reload also asks for products and policies, so all three paths are answered.
  server.Handle("GET", "/api/v1/licenses", Answer::JSON(200, "[]"));
  server.Handle("GET", "/api/v1/products", Answer::JSON(200, "[]"));
  server.Handle("GET", "/api/v1/policies", Answer::JSON(200, "[]"));
  Feed(Loaded(Sample()));
  struct Step {
    std::string query;  // of the licence request
    std::string shown;
  } steps[] = {
      {"status=ACTIVE", "showing active"},
      {"status=SUSPENDED", "showing suspended"},
      {"status=EXPIRED", "showing expired"},
      {"status=REVOKED", "showing revoked"},
      {"", "showing all"},
  };
  // Each f press moves to the next status in the order listed, ending back at all, where no query
  // is sent.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    term::Cmd cmd = Press("f");
    ASSERT_NE(cmd, nullptr);
    // Until the answer arrives the rows are the previous filter's.
    EXPECT_EQ(tab->table().rows().size(), tab->data()->list.size());
    server.ClearRequests();
    // Follow runs the command to its message. The last licence request's query shows which status
    // was asked for.
    term::Msg answer = testing::Follow(cmd);
    std::string query = "<no licence request>";
    for (const auto& r : server.Requests()) {
      if (r.path == "/api/v1/licenses") query = r.query;
    }
    EXPECT_EQ(query, step.query);
    Feed(answer);
    EXPECT_TRUE(Has(View(), step.shown)) << View();
  }
}

TEST_F(LicensesTest, LoadFailureKeepsTheListAndReports) {
  Feed(Loaded(Sample()));
  struct Case {
    int status;
    bool expired;
  } cases[] = {{409, false}, {401, true}};
  // 409 becomes a bad toast with the service's detail, and 401 an ExpiredMsg; either way the four
  // loaded licences stay.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    server.Handle("GET", "/api/v1/licenses",
                  Answer::JSON(c.status, R"({"detail":"Database is down"})"));
    // load(s)() runs the load at once, and feeding its failed message through update returns the
    // report command.
    term::Cmd report = tab->update(s, tab->load(s)());
    ASSERT_NE(report, nullptr);
    term::Msg m = report();
    if (c.expired) {
      EXPECT_NE(As<ExpiredMsg>(m), nullptr);
    } else {
      ASSERT_NE(As<ToastMsg>(m), nullptr);
      EXPECT_EQ(As<ToastMsg>(m)->text, "Database is down");
      EXPECT_TRUE(As<ToastMsg>(m)->bad);
    }
    EXPECT_EQ(tab->data()->list.size(), 4u);
    EXPECT_TRUE(Has(View(), "4 licenses"));
  }
}

TEST_F(LicensesTest, FailedNameListsLeaveNamesEmpty) {
  server.Handle("GET", "/api/v1/licenses",
                Answer::JSON(200, api::ToJSON(std::vector<api::License>{Sample()[0]})));
  // The name lists failing does not fail the load: the licence shows and products stay empty.
  server.Handle("GET", "/api/v1/products", Answer::JSON(500, ""));
  server.Handle("GET", "/api/v1/policies", Answer::JSON(500, ""));
  Feed(tab->load(s)());
  ASSERT_NE(tab->data(), nullptr);
  EXPECT_TRUE(tab->data()->products.empty());
  std::string v = View();
  // The trailing blank checks for the singular form.
  EXPECT_TRUE(Has(v, "1 license ")) << v;
  EXPECT_TRUE(Has(v, "ann@corp.test")) << v;
}

TEST_F(LicensesTest, FilterFindsAMaskedKeyAndNames) {
  Feed(Loaded(Sample()));
  struct Case {
    std::string typed;
    std::vector<std::string> ids;
  } cases[] = {
      {"ffff-gg", {"l2"}},  // a hidden group of the key
      {"ANN LEE", {"l1"}},
      {"editor", {"l1", "l2", "l3", "l4"}},
      {"pro", {"l1", "l2", "l3", "l4"}},
      {"corp.test", {"l1", "l2", "l3", "l4"}},
  };
  // Matching uses the full key even though it is masked. It ignores case and covers the name,
  // e-mail, product and policy.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Press("/");
    EXPECT_TRUE(tab->capturing());
    for (char ch : c.typed) Press(std::string(1, ch));
    std::vector<std::string> ids;
    for (int i : tab->table().visible()) ids.push_back(tab->table().rows()[i].id);
    EXPECT_EQ(ids, c.ids);
    Press("esc");
  }
}

TEST_F(LicensesTest, RevealShowsOneKeyInListAndCard) {
  Feed(Loaded(Sample()));
  // v reveals only the selected row's key. The detail then shows that key in full on the Key line
  // while its title stays masked, and a second v masks it again.
  Press("v");
  EXPECT_TRUE(Has(View(), "AAAA-BBBB-CCCC-DDDD"));
  EXPECT_TRUE(Has(View(), "EEEE-XXXX-XXXX-XXXX"));  // the others stay masked
  Press("enter");
  std::string v = View();
  EXPECT_TRUE(Has(v, "licenses › AAAA-XXXX-XXXX-XXXX")) << v;  // the title stays masked
  EXPECT_TRUE(Has(v, "Key       AAAA-BBBB-CCCC-DDDD")) << v;
  Press("v");
  v = View();
  EXPECT_TRUE(Has(v, "Key       AAAA-XXXX-XXXX-XXXX")) << v;
  Press("esc");
  EXPECT_TRUE(Has(View(), "AAAA-XXXX-XXXX-XXXX"));
  EXPECT_FALSE(Has(View(), "BBBB"));
}

TEST_F(LicensesTest, CopyPutsTheFullKeyOnTheClipboard) {
  Feed(Loaded(Sample()));
  // c only returns a command; the clipboard is written when it runs. The toast quotes the masked
  // key while the clipboard gets the full one.
  term::Cmd cmd = Press("c");
  ASSERT_NE(cmd, nullptr);
  EXPECT_TRUE(fake.copied.empty());  // not on the loop
  term::Msg m = testing::Follow(cmd);
  ASSERT_NE(As<ToastMsg>(m), nullptr);
  EXPECT_EQ(As<ToastMsg>(m)->text, "Copied AAAA-XXXX-XXXX-XXXX to your clipboard.");
  EXPECT_FALSE(As<ToastMsg>(m)->bad);
  EXPECT_FALSE(As<ToastMsg>(m)->reload);
  EXPECT_EQ(fake.copied, std::vector<std::string>{"AAAA-BBBB-CCCC-DDDD"});
}

// What the command of a state key yields, run against the fake server.
struct StateCase {
  std::string id;
  std::string key;
  bool allowed;
  std::string toast;    // a toast with this text (empty: a question)
  char kind;            // of the toast: 'v' done, 'x' failed, '!' refused (nothing was asked)
  std::string confirm;  // the question's title (empty: a toast)
  std::string request;  // the request sent at once ("" for none)
};

TEST_F(LicensesTest, StateKeysOnTheListAndTheDetail) {
  // Reinstating is the only action here that sends a request at once, so only its endpoint is
  // answered.
  server.Handle("POST", "/api/v1/licenses/l2/reinstate",
                Answer::JSON(200, api::ToJSON(Lic("l2", "EEEE-FFFF-GGGG-HHHH", "ACTIVE", "b"))));
  // Revoke and suspend on an active licence ask first. State conflicts are refused without a bad
  // mark, while permission refusals are bad but not refused.
  const StateCase cases[] = {
      {"l1", "r", true, "", ' ', "Revoke AAAA-XXXX-XXXX-XXXX?", ""},
      {"l1", "s", true, "", ' ', "Suspend AAAA-XXXX-XXXX-XXXX?", ""},
      {"l2", "s", true, "EEEE-XXXX-XXXX-XXXX is now active.", 'v', "",
       "POST /api/v1/licenses/l2/reinstate"},
      {"l3", "r", true, "That license is already revoked.", '!', "", ""},
      {"l3", "s", true, "Revoked licenses can't be suspended or reinstated.", '!', "", ""},
      {"l4", "s", true, "Expired licenses can't be suspended.", '!', "", ""},
      {"l4", "r", true, "Only active or suspended licenses can be revoked.", '!', "", ""},
      {"l1", "r", false, "Your role (Viewer) can't revoke licenses.", 'x', "", ""},
      {"l2", "s", false, "Your role (Viewer) can't reinstate licenses.", 'x', "", ""},
  };
  // Each case runs on a fresh tab, once from the list and once from the detail, and must behave
  // the same in both.
  for (bool detail : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((detail ? "detail " : "list ") + c.id + " " + c.key);
      tab = std::make_unique<Licenses>();
      Allow(c.allowed);
      Feed(Loaded(Sample()));
      Select(c.id);
      if (detail) {
        ASSERT_NE(Press("enter"), nullptr);
      }
      server.ClearRequests();
      term::Cmd cmd = Press(c.key);
      ASSERT_NE(cmd, nullptr);
      term::Msg m = testing::Follow(cmd);
      if (!c.confirm.empty()) {
        ASSERT_NE(As<ConfirmMsg>(m), nullptr);
        EXPECT_EQ(As<ConfirmMsg>(m)->title, c.confirm);
      } else {
        ASSERT_NE(As<ToastMsg>(m), nullptr);
        EXPECT_EQ(As<ToastMsg>(m)->text, c.toast);
        EXPECT_EQ(As<ToastMsg>(m)->bad, c.kind == 'x');
        EXPECT_EQ(As<ToastMsg>(m)->refused, c.kind == '!') << "a refusal carries no tick";
      }
      std::string sent;
      // Only the last request is kept, which for these cases is the one sent at once, or none.
      for (const auto& r : server.Requests()) sent = r.method + " " + r.path;
      EXPECT_EQ(sent, c.request);
    }
  }
}

TEST_F(LicensesTest, EnterShowsTheDetailAtOnceAndLoadsIt) {
  server.Handle("GET", "/api/v1/licenses/l2",
                Answer::JSON(200, api::ToJSON(Lic("l2", "EEEE-FFFF-GGGG-HHHH", "ACTIVE", "b"))));
  server.Handle("GET", "/api/v1/activations", Answer::JSON(200, "[]"));
  server.Handle("GET", "/api/v1/activations/log", Answer::JSON(200, "[]"));
  Feed(Loaded(Sample()));
  Press("down");
  // Enter shows the detail at once from the list's record and returns the command that fetches it.
  term::Cmd cmd = Press("enter");
  ASSERT_NE(cmd, nullptr);
  EXPECT_FALSE(tab->capturing());
  std::string v = View();
  EXPECT_TRUE(Has(v, "licenses › EEEE-XXXX-XXXX-XXXX")) << v;
  EXPECT_TRUE(Has(v, "● suspended")) << v;  // the list's record, until the answer
  term::Msg m = testing::Follow(cmd);
  std::vector<std::string> sent;
  for (const auto& r : server.Requests()) sent.push_back(r.path + "?" + r.query);
  std::sort(sent.begin(), sent.end());  // side by side: in any order
  EXPECT_EQ(sent,
            (std::vector<std::string>{"/api/v1/activations/log?licenseId=l2",
                                      "/api/v1/activations?licenseId=l2", "/api/v1/licenses/l2?"}));
  // Fed back, the fetched record replaces the list's one: l2 now reads active and has no machines.
  Feed(m);
  v = View();
  EXPECT_TRUE(Has(v, "● active")) << v;
  EXPECT_TRUE(Has(v, "No machines yet. They appear when the app validates on a machine.")) << v;

  // A load while the detail is open reloads the list and the licence together.
  term::Cmd both = tab->load(s);
  ASSERT_NE(both, nullptr);
  term::Msg batch = both();
  ASSERT_NE(As<term::BatchMsg>(batch), nullptr);
  EXPECT_EQ(As<term::BatchMsg>(batch)->cmds.size(), 2u);
}

TEST_F(LicensesTest, DetailCardAndMachines) {
  LicenseDetailLoaded answer;
  // Two of the three machines are active, so the card reads 2 of 3 against the policy's limit, and
  // m2 shows as deactivated.
  answer.machines = {Mach("m1", "build-01", true), Mach("m2", "laptop", false),
                     Mach("m3", "", true)};
  OpenDetail(answer);
  // Width 99 keeps the recent checks panel off.
  std::string v = View(99);
  for (const char* part :
       {"Status    ● active", "Customer  Ann Lee <ann@corp.test>", "Product   Editor › Pro",
        "Terms     Subscription · 3 machines · 365 days", "Expires   never", "3d ago",
        "MACHINES  2 of 3", "MACHINE", "HOST", "LAST SEEN", "build-01", "● deactivated",
        "10m ago"}) {
    EXPECT_TRUE(Has(v, part)) << part << "\n" << v;
  }

  LicenseDetailLoaded none;
  tab = std::make_unique<Licenses>();
  // With no limit and no machines, the count reads 0 of unlimited.
  OpenDetail(none, std::nullopt);
  EXPECT_TRUE(Has(View(), "MACHINES  0 of unlimited")) << View();
}

TEST_F(LicensesTest, RecentChecksFromAHundredColumns) {
  LicenseDetailLoaded answer;
  // Entry i is 60·(i+1) seconds old, so the second entry, with the longest code, reads 2m ago and
  // the eighth reads 8m ago.
  for (int i = 0; i < 10; ++i)
    answer.log.push_back(Check(i == 1 ? "FINGERPRINT_MISMATCH" : "VALID", 60 * (i + 1)));
  OpenDetail(answer);
  // The recent checks panel appears only from 100 columns.
  EXPECT_FALSE(Has(View(99), "RECENT CHECKS"));
  std::string v = View(100);
  EXPECT_TRUE(Has(v, "RECENT CHECKS")) << v;
  EXPECT_TRUE(Has(v, "✓ VALID")) << v;
  EXPECT_TRUE(Has(v, "✗ FINGERPRINT_MISMATCH")) << v;
  // The longest code still has a blank before its time.
  EXPECT_TRUE(Has(v, "✗ FINGERPRINT_MISMATCH  2m ago")) << v;
  EXPECT_TRUE(Has(v, "8m ago")) << v;
  EXPECT_FALSE(Has(v, "9m ago")) << v;  // only the first 8
  // Beside the card, top-aligned: the card's top edge and the heading share a line.
  bool beside = false;
  for (const auto& line : term::Lines(v)) {
    beside = beside || (Has(line, "╭") && Has(line, "RECENT CHECKS"));
  }
  EXPECT_TRUE(beside) << v;

  // The codes' colours.
  UseColour();
  std::string raw = tab->view(s, 100, 30);
  // Returns the text from the last escape sequence start before the given text up to that text, or
  // empty if the text is missing; differing results mean different colours.
  auto before = [&](const std::string& text) {
    size_t at = raw.find(text);
    return at == std::string::npos
               ? std::string()
               : raw.substr(raw.rfind("\x1b[", at), at - raw.rfind("\x1b[", at));
  };
  EXPECT_NE(before("✓ VALID"), before("✗ FINGERPRINT_MISMATCH"));

  tab = std::make_unique<Licenses>();
  // An empty log shows "None yet." in the panel.
  OpenDetail(LicenseDetailLoaded{});
  EXPECT_TRUE(Has(View(100), "None yet.")) << View(100);
}

TEST_F(LicensesTest, StaleDetailAnswersAreDropped) {
  Feed(Loaded(Sample()));
  Press("enter");  // l1
  // An answer for l2 while l1's detail is open is ignored, so the title still shows l1's key.
  LicenseDetailLoaded other{
      .id = "l2",
      .license = std::make_shared<const api::License>(Lic("l2", "ZZZZ-YYYY", "ACTIVE", "z@x"))};
  Feed(other);
  EXPECT_TRUE(Has(View(), "licenses › AAAA-XXXX")) << View();

  Press("esc");
  // After esc, l1's late answer does not reopen the detail.
  LicenseDetailLoaded late{.id = "l1",
                           .license = std::make_shared<const api::License>(Sample()[0])};
  Feed(late);
  EXPECT_EQ(tab->detail(), nullptr);
  EXPECT_TRUE(Has(View(), "4 licenses"));

  // Another licence opened meanwhile: the first one's answer changes nothing.
  Press("enter");
  Press("backspace");
  Press("down");
  Press("enter");  // l2
  Feed(late);
  EXPECT_EQ(tab->detail()->id, "l2");
  EXPECT_TRUE(Has(View(), "licenses › EEEE-XXXX")) << View();

  // A failed licence request closes the detail and reports.
  LicenseDetailLoaded failedAnswer{.id = "l2", .err = base::Error("Not found.", 404)};
  // A failure for the open licence closes the detail and returns a toast command with the error's
  // text.
  term::Cmd report = tab->update(s, failedAnswer);
  EXPECT_EQ(tab->detail(), nullptr);
  ASSERT_NE(report, nullptr);
  term::Msg m = report();
  ASSERT_NE(As<ToastMsg>(m), nullptr);
  EXPECT_EQ(As<ToastMsg>(m)->text, "Not found.");
}

TEST_F(LicensesTest, FreeingAMachine) {
  LicenseDetailLoaded answer;
  answer.machines = {Mach("m1", "laptop", false), Mach("m2", "", true)};
  OpenDetail(answer);
  // x acts on the selected machine. m1 is already inactive, so it gets a toast and nothing is
  // asked.
  term::Cmd cmd = Press("x");
  ASSERT_NE(cmd, nullptr);
  term::Msg m = testing::Follow(cmd);
  ASSERT_NE(As<ToastMsg>(m), nullptr);
  EXPECT_EQ(As<ToastMsg>(m)->text, "That machine is already deactivated.");

  Press("down");
  cmd = Press("x");
  ASSERT_NE(cmd, nullptr);
  m = cmd();
  ASSERT_NE(As<ConfirmMsg>(m), nullptr);
  EXPECT_EQ(As<ConfirmMsg>(m)->title, "Deactivate fp-m2?");  // no host name: the fingerprint

  // With no machines, x yields no command.
  tab = std::make_unique<Licenses>();
  OpenDetail(LicenseDetailLoaded{});
  EXPECT_EQ(Press("x"), nullptr);
}

TEST_F(LicensesTest, HintsFollowViewPermissionAndStatus) {
  struct Case {
    bool allowed;
    std::string open;  // licence id of the open detail, "" for the list
    std::string keys;
  } cases[] = {
      {true, "", "n issue|enter open|/ filter|f status|c copy|v show|r revoke|s suspend"},
      {false, "", "enter open|/ filter|f status|c copy|v show"},
      {true, "l1", "esc back|c copy|v show|r revoke|s suspend|x free machine"},
      {true, "l2", "esc back|c copy|v show|r revoke|s reinstate|x free machine"},
      {false, "l2", "esc back|c copy|v show"},
  };
  // Hints depend on the open view, the rights and the licence's status. The detail drops n, enter,
  // filter and status, and adds esc and x. s reads reinstate for suspended l2. Without write
  // access, n, r, s and x are gone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    tab = std::make_unique<Licenses>();
    Allow(c.allowed);
    Feed(Loaded(Sample()));
    if (!c.open.empty()) {
      Select(c.open);
      Press("enter");
    }
    std::string got;
    for (const auto& h : tab->hints(s)) got += (got.empty() ? "" : "|") + h.key + " " + h.label;
    EXPECT_EQ(got, c.keys);
  }
}

}  // namespace
}  // namespace tallybrook::tui
