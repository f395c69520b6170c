// The licences commands run as the built program against the dev server: text and JSON output,
// exit statuses, and the requests that reached the server. Licences that a test changes are
// issued fresh for it; fixed lists and records are served as faults.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/json.h"
#include "base/quote.h"
#include "e2e/organization.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::Finished;
using testing::LoggedRequest;
using testing::PtyProcess;
using testing::RunProgram;
using testing::TempDir;

// Flattens the server's request log into "METHOD path" strings in arrival order, for example "GET
// /api/v1/licenses", so whole sequences can be compared at once.
std::vector<std::string> paths(const std::vector<LoggedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.path);
  return out;
}

// Counts exact matches only; a path carrying a query string counts as a different item.
size_t count(const std::vector<std::string>& v, const std::string& item) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), item));
}

// Devserver keys are four groups of four characters.
std::string masked(const std::string& key) { return key.substr(0, 4) + "-XXXX-XXXX-XXXX"; }

// A runtime fmt pattern whose {} is the licence count, so each use wraps it in fmt::runtime; with
// 3 it gives "  3 license(s). Keys are masked; …".
const char* kFooter =
    "  {} license(s). Keys are masked; add --reveal to show them, or `tallybrook licenses show "
    "KEY`.\n";

// Fixture on the process-wide shared dev server: faults and the request log are reset around each
// test, so a test sees only its own faults and the requests its own runs made.
class LicensesE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The shared server is not owned here, so TearDownTestSuite deletes only the token.
    server = &testing::SharedDevServer();
    token = new std::string(server->Token());
  }
  static void TearDownTestSuite() { delete token; }
  // Clearing faults first means every test starts against the server's real data; clearing the log
  // means its request assertions count only this test's traffic.
  void SetUp() override {
    server->ClearFaults();
    server->ClearRequests();
  }
  // Clearing faults again keeps a faulted route from reaching later tests or suites that use the
  // same shared server.
  void TearDown() override { server->ClearFaults(); }

  std::map<std::string, std::string> env() const {
    return testing::TokenEnvWithoutClipboard(*server, *token, dir.File("none/config.json"));
  }
  Finished run(std::vector<std::string> args) {
    return RunProgram(TALLYBROOK_BIN, {.args = std::move(args), .env = env()});
  }

  // Talks to the server directly, bypassing the program, to set up licences and to read back their
  // state.
  api::Client client() const { return api::Client::New(server->URL(), *token); }
  // Matches the product by exact name, then the policy whose productId and name both match; with
  // no match it records a failure and returns an empty id.
  std::string policyID(const std::string& product, const std::string& name) const {
    auto c = client();
    auto products = c.Products();
    auto policies = c.Policies("");
    // EXPECT rather than ASSERT because the function returns a value, and a failed lookup then
    // falls through to ADD_FAILURE.
    EXPECT_TRUE(products.ok() && policies.ok());
    for (const auto& p : *products) {
      if (p.Name != product) continue;
      for (const auto& pol : *policies) {
        if (pol.ProductID == p.ID && pol.Name == name) return pol.ID;
      }
    }
    ADD_FAILURE() << "no policy " << product << " › " << name;
    return "";
  }
  // A new licence in the given state, for a test that changes it.
  api::License fresh(const std::string& state) {
    auto c = client();
    auto l = c.IssueLicense(policyID("Acme Editor", "Pro"),
                            fmt::format("fresh-{}@x.test", ++issued), "Fresh Buyer");
    EXPECT_TRUE(l.ok()) << l.error().Text();
    // Only "SUSPENDED" and "REVOKED" trigger an action; any other state, such as "ACTIVE", keeps
    // the licence as issued, and the EXPECT_EQ below checks the result.
    if (state == "SUSPENDED") l = c.LicenseAction(l->ID, "suspend");
    if (state == "REVOKED") l = c.LicenseAction(l->ID, "revoke");
    EXPECT_TRUE(l.ok());
    EXPECT_EQ(l->Status, state);
    // The set-up requests are dropped from the log, so the test's assertions see only what the
    // program sent.
    server->ClearRequests();
    return *l;
  }

  // A fixed organization: two products with one policy each, three licences.
  void fixedList() {
    // Faulted lists replace the real ones for products, policies and licences; l3 points at a
    // product and policy named "gone" and has a two-group key, to test how unresolved names and
    // short keys are shown.
    server->Fault("GET", "/api/v1/products", 200,
                  R"([{"id":"p1","name":"Acme Editor","code":"AED"},)"
                  R"({"id":"p2","name":"Acme Sync","code":"ASY"}])");
    server->Fault("GET", "/api/v1/policies", 200,
                  R"([{"id":"q1","productId":"p1","name":"Pro","type":"SUBSCRIPTION"},)"
                  R"({"id":"q2","productId":"p2","name":"Team","type":"SUBSCRIPTION"}])");
    server->Fault(
        "GET", "/api/v1/licenses", 200,
        R"([{"id":"l1","productId":"p1","policyId":"q1","key":"AB12-CD34-EF56-GH78",)"
        R"("status":"ACTIVE","expiresAt":"2030-03-05T12:00:00Z","customerEmail":"jane@x.test",)"
        R"("customerName":"Jane Doe","createdAt":"2025-01-01T12:00:00Z"},)"
        R"({"id":"l2","productId":"p2","policyId":"q2","key":"ZX98-YW76-VU54-TS32",)"
        R"("status":"SUSPENDED","customerEmail":"ops@y.test","createdAt":"2025-01-01T12:00:00Z"},)"
        R"({"id":"l3","productId":"gone","policyId":"gone","key":"QQ11-RR22",)"
        R"("status":"REVOKED","customerEmail":"gone@z.test","createdAt":"2025-01-01T12:00:00Z"}])");
  }

  static const DevServer* server;
  static std::string* token;
  static int issued;
  TempDir dir;
};
const DevServer* LicensesE2E::server = nullptr;
std::string* LicensesE2E::token = nullptr;
int LicensesE2E::issued = 0;

// ---- list ----------------------------------------------------------------------------------

TEST_F(LicensesE2E, ListPrintsTheTableAndFooter) {
  // Expected rendering: l3's missing product and policy leave a bare "›", a missing expiry prints
  // "never", and masking keeps the group count, so "QQ11-RR22" becomes "QQ11-XXXX".
  fixedList();
  const std::string table =
      "KEY                   CUSTOMER                 PRODUCT › POLICY    STATUS        EXPIRES\n"
      "AB12-XXXX-XXXX-XXXX   Jane Doe <jane@x.test>   Acme Editor › Pro   ● active      5 Mar "
      "2030\n"
      "ZX98-XXXX-XXXX-XXXX   ops@y.test               Acme Sync › Team    ● suspended   never\n"
      "QQ11-XXXX             gone@z.test               ›                  ● revoked     never\n";
  std::string first;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"licenses"}, {"licenses", "list"}, {"license"}, {"lic", "list", "ignored", "args"}}) {
    // Cleared inside the loop so each run's requests are compared on their own.
    server->ClearRequests();
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The count of 3 fills the footer's {}.
    EXPECT_EQ(r.out, table + fmt::format(fmt::runtime(kFooter), 3)) << args[0];
    EXPECT_EQ(r.err, "");
    // The list, then each name table once.
    EXPECT_EQ(paths(server->Requests()),
              (std::vector<std::string>{"GET /api/v1/licenses", "GET /api/v1/products",
                                        "GET /api/v1/policies"}));
  }

  // --reveal prints full keys and drops the footer, since the footer only explains masking.
  auto r = run({"licenses", "--reveal"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("AB12-CD34-EF56-GH78   Jane Doe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("QQ11-RR22 "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("license(s)"), std::string::npos) << r.out;
}

TEST_F(LicensesE2E, ListFiltersSentAndSearchedLocally) {
  auto c = client();
  auto products = c.Products();
  ASSERT_TRUE(products.ok());
  std::string sync;
  for (const auto& p : *products) {
    if (p.Name == "Acme Sync") sync = p.ID;
  }
  // The id of Acme Sync comes from the live server so the expected query string can be built.
  ASSERT_FALSE(sync.empty());

  // Both commands take the same flags; the status goes upper-cased, the product id first.
  for (const std::string cmd : {"licenses", "list"}) {
    std::vector<std::string> args = {"licenses"};
    if (cmd == "list") args.push_back("list");
    // The status is given in lower case and the product name in mixed case, to check that both are
    // normalised before sending.
    args.insert(args.end(), {"--status", "suspended", "--product", "acme SYNC"});
    server->ClearRequests();
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    auto reqs = paths(server->Requests());
    ASSERT_GE(reqs.size(), 2u);
    // The products request must come first, because the name has to be resolved to an id before
    // the filtered list can be requested.
    EXPECT_EQ(reqs[0], "GET /api/v1/products");
    EXPECT_EQ(reqs[1], "GET /api/v1/licenses?productId=" + sync + "&status=SUSPENDED");
    // These e-mails come from the shared server's demo data: one licence is the suspended Acme
    // Sync licence and another is on a different product.
    EXPECT_NE(r.out.find("evaluator@contoso.test   Acme Sync › Trial"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("marcus@lee.dev"), std::string::npos) << r.out;  // another product
    EXPECT_NE(r.out.find(fmt::format(fmt::runtime(kFooter), 1)), std::string::npos) << r.out;
  }

  struct Case {
    std::string search;
    std::vector<std::string> emails;
  };
  // Search is local and case-insensitive and spans the fields, so "EXAMPLE." matches both .com and
  // .org addresses while "example.com jane" needs text that runs across the e-mail and the name.
  const Case cases[] = {
      {"example.com jane", {"jane.doe@example.com"}},  // spans e-mail, space and name
      {"EXAMPLE.", {"ana.souza@example.org", "jane.doe@example.com"}},
      {"build bot", {"ci@acme-partners.test"}},
  };
  for (const auto& cs : cases) {
    for (const std::string flag : {"--search", "-s"}) {
      auto r = run({"licenses", flag, cs.search, "--json"});
      ASSERT_EQ(r.status, 0) << r.err;
      auto doc = base::json::Parse(r.out);
      ASSERT_TRUE(doc.ok()) << r.out;
      std::vector<std::string> got;
      for (size_t i = 0; i < doc->Root().Size(); ++i) {
        got.emplace_back(doc->Root().At(i)["customerEmail"].AsString().value_or(""));
      }
      // Sorting makes the comparison independent of the order the program prints in; the expected
      // lists are written already sorted.
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, cs.emails) << cs.search;
    }
  }
  // The footer counts what is left after the search.
  auto r = run({"licenses", "list", "-s", "EXAMPLE."});
  // Two licences survive the "EXAMPLE." search, so the footer reads 2.
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(fmt::format(fmt::runtime(kFooter), 2)), std::string::npos) << r.out;
}

TEST_F(LicensesE2E, NothingFound) {
  // An empty result still exits 0: text output gives a hint, and JSON output is an empty array.
  auto r = run({"licenses", "--search", "no-such-customer"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "› No licenses found.\nIssue one: tallybrook licenses issue\n");
  r = run({"licenses", "list", "--search", "no-such-customer", "--json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[]\n");
  // The log is cleared so the next check can prove the refused command sent nothing at all.
  server->ClearRequests();
  // A status the service has no word for would only filter everything out: refused unsent.
  r = run({"licenses", "--status", "bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(server->Requests().empty());
  // Valid statuses are accepted in any case and sent upper-cased: "Expired" becomes
  // status=EXPIRED.
  r = run({"licenses", "--status", "Expired"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto sent = paths(server->Requests());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), "GET /api/v1/licenses?status=EXPIRED");
}

// A server error ends with exit 1, empty standard output, and a standard-error line that starts
// with "✗ " and names the HTTP status.
TEST_F(LicensesE2E, ListFailureIsTheServiceSentence) {
  server->Fault("GET", "/api/v1/licenses", 500, R"({"title":"Error","detail":"boom"})");
  auto r = run({"licenses"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind with a start position of 0 matches only at index 0, so this checks that the text starts
  // with the marker.
  EXPECT_EQ(r.err.rfind("✗ ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("HTTP 500"), std::string::npos) << r.err;
}

// ---- issue ---------------------------------------------------------------------------------

TEST_F(LicensesE2E, IssueWithFlags) {
  // The policy is given as lower-case "pro" and the e-mail and name carry extra spaces, to check
  // case-insensitive policy lookup and trimming before the POST.
  const std::string pro = policyID("Acme Editor", "Pro");
  auto r = run({"licenses", "issue", "--policy", "pro", "--product", "Acme Editor", "--email",
                "  issued.one@x.test ", "--name", " Issued One "});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reqs = server->Requests();
  std::vector<std::string> posts;
  for (const auto& q : reqs) {
    if (q.method == "POST") posts.push_back(q.path + " " + q.body);
  }
  // There must be exactly one POST, whose body has the fields in this order with the trimmed
  // values.
  EXPECT_EQ(posts,
            std::vector<std::string>{
                "/api/v1/licenses {\"policyId\":\"" + pro +
                "\",\"customerEmail\":\"issued.one@x.test\",\"customerName\":\"Issued One\"}"});

  // The new licence's key and id are read back through the API, because the program's output masks
  // the key.
  auto found = client().Licenses("", "");
  ASSERT_TRUE(found.ok());
  std::string key, id;
  for (const auto& l : *found) {
    if (l.CustomerEmail == "issued.one@x.test") key = l.Key, id = l.ID;
  }
  // 19 is four groups of four characters plus three dashes.
  ASSERT_EQ(key.size(), 19u);
  const std::string lines[] = {
      "✓ Issued a Pro license to issued.one@x.test\n",
      "│  Key      " + masked(key) + "  ",
      "│  Product  Acme Editor › Pro  ",
      "│  Terms    Subscription · 2 machines · 365 days  │\n",
      "│  Expires  ",
      // The id names this licence alone, however many keys share a first group.
      "Show the full key: tallybrook licenses show " + id + " --reveal\n",
  };
  // The lines must appear in this order: each search starts just past the previous match, so any
  // reordering fails.
  size_t at = 0;
  for (const auto& l : lines) {
    size_t next = r.out.find(l, at);
    ASSERT_NE(next, std::string::npos) << l << "\n" << r.out;
    at = next + l.size();
  }
  EXPECT_EQ(r.out.find(key), std::string::npos);  // masked: the full key is never printed

  // No name: none is sent. --reveal prints the key and no hint.
  server->ClearRequests();
  // The run has no --name, so no customerName field may appear in the POST body.
  r = run({"licenses", "issue", "--policy", "Lifetime", "--product", "acme cli", "--email",
           "issued.two@x.test", "--reveal"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& q : server->Requests()) {
    if (q.method == "POST") {
      EXPECT_EQ(q.body.find("customerName"), std::string::npos) << q.body;
    }
  }
  EXPECT_NE(r.out.find("│  Terms    Perpetual · 1 machine · never expires  │"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("│  Expires  never"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Show the full key"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("-XXXX"), std::string::npos) << r.out;

  // "Team" is given without --product; the run must still succeed, and --json prints the new
  // licence as an object with no customerName member.
  r = run({"licenses", "issue", "--policy", "Team", "--email", "issued.three@x.test", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["customerEmail"].AsString().value_or(""), "issued.three@x.test");
  EXPECT_EQ(doc->Root()["status"].AsString().value_or(""), "ACTIVE");
  EXPECT_FALSE(doc->Root()["customerName"].Exists());
}

// Each refused issue exits 1 with the exact message and sends no POST; GET lookups used to resolve
// the policy are allowed.
TEST_F(LicensesE2E, IssueRefusalsInAScriptSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"licenses", "issue", "--policy", "Pro", "--product", "Acme Editor"},
       "✗ --email is required when not running in a terminal\n"},
      {{"licenses", "issue", "--policy", "Trial", "--email", "a@x.test"},
       "✗ 2 products have a policy named \"Trial\"; add --product\n"},
      {{"licenses", "issue", "--email", "a@x.test"},
       "✗ Which policy? Pass --policy with its name or id (and --product if names repeat)\n"},
      {{"licenses", "issue", "--policy", "Gold", "--email", "a@x.test"},
       "✗ No policy matches \"Gold\". List them with `tallybrook policies`\n"},
  };
  for (const auto& c : cases) {
    server->ClearRequests();
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // Checking every logged method is GET proves no licence was created.
    for (const auto& q : server->Requests()) EXPECT_EQ(q.method, "GET") << q.path;
  }
}

// ---- show ----------------------------------------------------------------------------------

TEST_F(LicensesE2E, ShowPrintsCardMachinesAndTheFirstEightChecks) {
  // A fixed licence id with faulted machine and check-log lists gives a byte-exact card.
  const std::string id = "11111111-2222-3333-4444-555555555555";
  fixedList();
  server->Fault("GET", "/api/v1/licenses/" + id, 200,
                R"({"id":")" + id +
                    R"(","productId":"p1","policyId":"q1","key":"AB12-CD34-EF56-GH78",)"
                    R"("status":"ACTIVE","expiresAt":"2030-03-05T12:00:00Z",)"
                    R"("customerEmail":"jane@x.test","customerName":"Jane Doe",)"
                    R"("createdAt":"2025-01-01T12:00:00Z"})");
  // The zero timestamp is rendered as "—" in the LAST SEEN and WHEN columns.
  const std::string zero = "0001-01-01T00:00:00Z";
  // The 36-character fingerprint fits and is shown whole; the 37-character one is cut and ends
  // with an ellipsis. The second machine has no hostname, so its HOST cell is blank.
  server->Fault("GET", "/api/v1/activations", 200,
                fmt::format(R"([{{"id":"m1","fingerprint":"{}","hostname":"box-1","active":true,)"
                            R"("lastSeenAt":"{}"}},)"
                            R"({{"id":"m2","fingerprint":"{}","active":false,"lastSeenAt":"{}"}}])",
                            std::string(36, 'f'), zero, std::string(37, 'g'), zero));
  // Builds twelve checks: indexes where i % 3 == 1 (1, 4, 7, 10) are EXPIRED, and index 2 has no
  // fingerprint so its MACHINE cell is blank; the text view shows only indexes 0 to 7.
  std::string checks = "[";
  for (int i = 0; i < 12; ++i) {
    checks += fmt::format(R"({}{{"id":"v{}","code":"{}",{}"at":"{}"}})", i ? "," : "", i,
                          i % 3 == 1 ? "EXPIRED" : "VALID",
                          i == 2 ? "" : fmt::format(R"("fingerprint":"fp-{}",)", i), zero);
  }
  server->Fault("GET", "/api/v1/activations/log", 200, checks + "]");

  auto r = run({"licenses", "show", id});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "╭──────────────────────────────────────────────────╮\n"
            "│  Key       AB12-XXXX-XXXX-XXXX                   │\n"
            "│  Status    ● active                              │\n"
            "│  Customer  Jane Doe <jane@x.test>                │\n"
            "│  Product   Acme Editor › Pro                     │\n"
            "│  Machines  1 active                              │\n"
            "│  Expires   5 Mar 2030                            │\n"
            "│  Issued    1 Jan 2025                            │\n"
            "│  ID        11111111-2222-3333-4444-555555555555  │\n"
            "╰──────────────────────────────────────────────────╯\n"
            "\n"
            "  Machines\n"
            "  FINGERPRINT                            HOST    STATUS          LAST SEEN\n"
            "  ffffffffffffffffffffffffffffffffffff   box-1   ● active        —\n"
            "  ggggggggggggggggggggggggggggggggggg…           ● deactivated   —\n"
            "\n"
            "  Recent checks\n"
            "  RESULT    MACHINE   WHEN\n"
            "  VALID     fp-0      —\n"
            "  EXPIRED   fp-1      —\n"
            "  VALID               —\n"
            "  VALID     fp-3      —\n"
            "  EXPIRED   fp-4      —\n"
            "  VALID     fp-5      —\n"
            "  VALID     fp-6      —\n"
            "  EXPIRED   fp-7      —\n");
  // The licence, its machines and its check log are requested by licenseId before the two name
  // tables.
  EXPECT_EQ(paths(server->Requests()),
            (std::vector<std::string>{"GET /api/v1/licenses/" + id,
                                      "GET /api/v1/activations?licenseId=" + id,
                                      "GET /api/v1/activations/log?licenseId=" + id,
                                      "GET /api/v1/products", "GET /api/v1/policies"}));

  // "info" and "get" are aliases of show; a second positional argument is refused with exit 1.
  r = run({"licenses", "info", id, "--reveal"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("│  Key       AB12-CD34-EF56-GH78   "), std::string::npos) << r.out;
  r = run({"licenses", "get", id, "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ Accepts at most 1 arg(s), received 2\n");
}

TEST_F(LicensesE2E, ShowWithoutMachinesOrChecksIsTheCardAlone) {
  // A freshly issued licence has no machines and no checks, so only the card is printed.
  const api::License l = fresh("ACTIVE");
  auto r = run({"licenses", "show", l.Key});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("╭", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("│  Machines  0 active"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("│  Customer  Fresh Buyer <" + l.CustomerEmail + ">"), std::string::npos);
  // The last "╯" followed by a single newline must end the output, proving nothing comes after the
  // card.
  EXPECT_EQ(r.out.size() - r.out.rfind("╯"), std::string("╯\n").size()) << r.out;

  // A failed machines or check-log request leaves its section out; the machine count is
  // unknown, and standard error says what is missing.
  server->Fault("GET", "/api/v1/activations", 500, "");
  // Both lists fail; the machines error is the one quoted in the single warning below.
  server->Fault("GET", "/api/v1/activations/log", 502, "");
  // Looks the licence up by a demo customer e-mail rather than by key or id.
  r = run({"licenses", "show", "jane.doe@example.com"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("│  Machines  unknown"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Recent checks"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "! Could not load machines and recent checks: Tallybrook is having trouble (HTTP "
            "500). A service may be down; license validation keeps working.\n");
}

// In JSON, a list that fails to load becomes null instead of making the command fail.
TEST_F(LicensesE2E, ShowJSONHasNullForAFailedList) {
  struct Case {
    std::string failing;  // path that fails, or empty
    bool machinesNull, validationsNull;
  };
  const Case cases[] = {
      {"", false, false},
      {"/api/v1/activations", true, false},
      {"/api/v1/activations/log", false, true},
  };
  for (const auto& c : cases) {
    // Faults are cleared on each pass, because one case's fault would otherwise stay in place for
    // the next.
    server->ClearFaults();
    if (!c.failing.empty()) server->Fault("GET", c.failing, 500, "");
    auto r = run({"licenses", "show", "jane.doe@example.com", "--json", "--copy"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto doc = base::json::Parse(r.out);
    ASSERT_TRUE(doc.ok()) << r.out;
    const auto root = doc->Root();
    EXPECT_EQ(root["license"]["customerName"].AsString().value_or(""), "Jane Doe");
    EXPECT_EQ(root["machines"].IsNull(), c.machinesNull) << c.failing;
    EXPECT_EQ(root["validations"].IsNull(), c.validationsNull) << c.failing;
    if (!c.machinesNull) {
      // The demo licence has 3 machines and 12 checks; JSON gives every check, unlike the eight
      // shown in text.
      EXPECT_EQ(root["machines"].Size(), 3u);
    }
    if (!c.validationsNull) {
      EXPECT_EQ(root["validations"].Size(), 12u);  // all of them
    }
    // Members in order; --copy is not acted on.
    EXPECT_LT(r.out.find("\"license\""), r.out.find("\"machines\""));
    // Together with the line above, this checks the members appear in the order license, machines,
    // validations.
    EXPECT_LT(r.out.find("\"machines\""), r.out.find("\"validations\""));
    // What is null, and why, is said on standard error.
    const std::string trouble =
        ": Tallybrook is having trouble (HTTP 500). A service may be down; license validation "
        "keeps working.\n";
    // The warning names whichever list is null, and is empty when neither failed.
    EXPECT_EQ(r.err, c.machinesNull      ? "! Could not load machines" + trouble
                     : c.validationsNull ? "! Could not load recent checks" + trouble
                                         : "");
    // With --copy, the output must not mention the clipboard, matching the "not acted on" rule
    // above.
    EXPECT_EQ(r.out.find("clipboard"), std::string::npos);
  }
}

// ---- state actions -------------------------------------------------------------------------

TEST_F(LicensesE2E, ActionsCheckTheStateAndConfirmation) {
  // How the test refers to the licence on the command line: by key, by id or by customer e-mail.
  enum Ref { kKey, kID, kEmail };
  struct Case {
    std::string action;
    std::string start;
    Ref ref;
    std::vector<std::string> flags;
    int status;
    std::string result;  // the new status on success, else the message after "✗ "
  };
  // Each case gives the action, the starting state, the reference, the flags and the exit code;
  // failure messages carry a {} that is filled with the masked key.
  const std::vector<Case> cases = {
      {"revoke", "ACTIVE", kKey, {"--yes"}, 0, "revoked"},
      {"revoke", "SUSPENDED", kEmail, {"-y"}, 0, "revoked"},
      {"revoke",
       "REVOKED",
       kKey,
       {"--yes"},
       1,
       "{} is revoked; only active or suspended licenses can be revoked"},
      {"revoke",
       "ACTIVE",
       kKey,
       {},
       1,
       "This needs confirmation: add --yes to run it without a prompt"},
      {"suspend", "ACTIVE", kID, {"--yes"}, 0, "suspended"},
      {"suspend",
       "SUSPENDED",
       kKey,
       {"--yes"},
       1,
       "{} is suspended; only active licenses can be suspended"},
      {"suspend",
       "REVOKED",
       kID,
       {"--yes"},
       1,
       "{} is revoked; only active licenses can be suspended"},
      {"suspend",
       "ACTIVE",
       kEmail,
       {},
       1,
       "This needs confirmation: add --yes to run it without a prompt"},
      {"reinstate", "SUSPENDED", kKey, {}, 0, "active"},  // never asks
      {"reinstate",
       "REVOKED",
       kKey,
       {},
       1,
       "{} is revoked; only suspended licenses can be reinstated"},
      {"reinstate",
       "ACTIVE",
       kID,
       {},
       1,
       "{} is active; only suspended licenses can be reinstated"},
  };
  for (const auto& c : cases) {
    const std::string what = c.action + " " + c.start;
    // A fresh licence per case, because a successful case changes the state that the next case
    // would see.
    const api::License l = fresh(c.start);
    // The key is lower-cased to check that key lookup ignores case.
    const std::string ref = c.ref == kKey  ? base::ToLower(l.Key)
                            : c.ref == kID ? l.ID
                                           : l.CustomerEmail;
    std::vector<std::string> args = {"licenses", c.action, ref};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args);
    const auto sent = paths(server->Requests());
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    // A reference by id fetches that one licence; a key or e-mail makes the program fetch the
    // whole list to find it. A POST follows only on success.
    std::vector<std::string> want = {c.ref == kID ? "GET /api/v1/licenses/" + l.ID
                                                  : "GET /api/v1/licenses"};
    if (c.status == 0) {
      EXPECT_EQ(r.out, "✓ " + masked(l.Key) + " is now ● " + c.result + "\n") << what;
      EXPECT_EQ(r.err, "") << what;
      want.push_back("POST /api/v1/licenses/" + l.ID + "/" + c.action);
      // The new state is read back from the server, not only from the program's message.
      auto after = client().License(l.ID);
      ASSERT_TRUE(after.ok());
      EXPECT_EQ(base::ToLower(after->Status), c.result) << what;
    } else {
      EXPECT_EQ(r.out, "") << what;
      // The message carries the masked key: for "AB12-CD34-EF56-GH78" the {} becomes
      // "AB12-XXXX-XXXX-XXXX".
      EXPECT_EQ(r.err, "✗ " + fmt::format(fmt::runtime(c.result), masked(l.Key)) + "\n") << what;
    }
    EXPECT_EQ(sent, want) << what;
  }
}

TEST_F(LicensesE2E, ActionJSONIsTheUpdatedLicence) {
  const api::License l = fresh("ACTIVE");
  // With --json, the action prints the updated licence, including its full key.
  auto r = run({"licenses", "suspend", l.Key, "--yes", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["id"].AsString().value_or(""), l.ID);
  EXPECT_EQ(doc->Root()["status"].AsString().value_or(""), "SUSPENDED");
  EXPECT_EQ(doc->Root()["key"].AsString().value_or(""), l.Key);

  // reinstate asks nothing for one licence: --yes is only for many.
  r = run({"licenses", "reinstate", l.Key, "--yes"});
  // For a single licence, reinstate with --yes is refused with exit 1 and the message below.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ Reinstate asks nothing for one license: --yes goes with --from-file\n");
}

// ---- in a terminal -------------------------------------------------------------------------

class LicensesPty : public LicensesE2E {};

// With no argument in a terminal, show opens a picker; "/" starts filtering, the typed text
// narrows the choices and Enter picks the highlighted licence.
TEST_F(LicensesPty, ShowWithoutAnArgumentOpensThePicker) {
  PtyProcess pty(TALLYBROOK_BIN, {"licenses", "show"}, env());
  ASSERT_TRUE(pty.WaitFor("Which license?")) << pty.Text();
  ASSERT_TRUE(pty.WaitFor("Type / to filter")) << pty.Text();
  pty.Write("/");
  pty.Write("marcus");
  ASSERT_TRUE(pty.WaitFor("marcus")) << pty.Text();
  pty.Write("\r");
  EXPECT_TRUE(pty.WaitFor("Marcus Lee <marcus@lee.dev>")) << pty.Text();
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  EXPECT_NE(pty.Text().find("Recent checks"), std::string::npos);
}

// Enter alone cancels, so the prompt starts on No; "y" confirms at once. Every cancel exits 130
// and leaves the licence active.
TEST_F(LicensesPty, RevokeConfirmation) {
  struct Case {
    std::string keys;
    int status;
  };
  // left picks Yes, right No; esc is No.
  const Case cases[] = {
      {"\x1b[D\r", 0},         {"y", 0},           {"\r", 130}, {"\x1b[D\x1b[C\r", 130},
      {"\x1b[C\x1b[C\r", 130}, {"\x1b[D\x1b", 130}};
  for (const auto& c : cases) {
    const api::License l = fresh("ACTIVE");
    PtyProcess pty(TALLYBROOK_BIN, {"licenses", "revoke", l.Key}, env());
    ASSERT_TRUE(pty.WaitFor("Revoke " + masked(l.Key) + " (" + l.CustomerEmail + ")?"))
        << pty.Text();
    ASSERT_TRUE(
        pty.WaitFor("This is permanent. The customer's app is told REVOKED within seconds."))
        << pty.Text();
    pty.Write(c.keys);
    EXPECT_EQ(pty.Wait(), c.status) << pty.Text();
    auto after = client().License(l.ID);
    ASSERT_TRUE(after.ok());
    if (c.status == 0) {
      EXPECT_NE(pty.Text().find(masked(l.Key) + " is now ● revoked"), std::string::npos)
          << pty.Text();
      EXPECT_EQ(after->Status, "REVOKED");
    } else {
      EXPECT_NE(pty.Text().find("Cancelled."), std::string::npos) << pty.Text();
      EXPECT_EQ(after->Status, "ACTIVE");
      // A cancelled prompt must have sent no revoke request for this licence.
      EXPECT_EQ(count(paths(server->Requests()), "POST /api/v1/licenses/" + l.ID + "/revoke"), 0u);
    }
  }
}

TEST_F(LicensesPty, IssueAsksForTheCustomerAndCopiesTheKey) {
  // Run in a terminal without --email, so the program prompts for it; an empty answer is refused
  // with "Email is required".
  PtyProcess pty(TALLYBROOK_BIN,
                 {"licenses", "issue", "--policy", "Pro", "--product", "Acme Editor", "--reveal",
                  "--name", "Pty"},
                 env());
  ASSERT_TRUE(pty.WaitFor("Customer email")) << pty.Text();
  ASSERT_TRUE(pty.WaitFor("Optional")) << pty.Text();
  pty.Write("\r");
  ASSERT_TRUE(pty.WaitFor("Email is required")) << pty.Text();
  pty.Write("pty.buyer@x.test\r");
  // The name prompt starts from --name "Pty", and typing " Buyer" extends it, so the saved name is
  // "Pty Buyer".
  pty.Write(" Buyer\r");
  ASSERT_TRUE(pty.WaitFor("Issued a Pro license to pty.buyer@x.test")) << pty.Text();
  ASSERT_TRUE(pty.WaitFor("The full key is on your clipboard.")) << pty.Text();
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  // The raw terminal stream must carry the OSC 52 clipboard escape sequence, the way the key is
  // put on the clipboard.
  EXPECT_NE(pty.Raw().find("\x1b]52;c;"), std::string::npos);

  auto all = client().Licenses("", "");
  ASSERT_TRUE(all.ok());
  const api::License* issuedLicence = nullptr;
  for (const auto& l : *all) {
    // The licence is found by its unique e-mail in a list read straight from the server.
    if (l.CustomerEmail == "pty.buyer@x.test") issuedLicence = &l;
  }
  ASSERT_NE(issuedLicence, nullptr);
  EXPECT_EQ(issuedLicence->CustomerName, "Pty Buyer");
  // --reveal shows the full key in the card; the terminal gets no hint.
  EXPECT_NE(pty.Text().find(issuedLicence->Key), std::string::npos);
  EXPECT_EQ(pty.Text().find("Show the full key"), std::string::npos);
}

}  // namespace
}  // namespace tallybrook
