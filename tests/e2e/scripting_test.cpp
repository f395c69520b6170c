// The commands for scripts run as the built program against the dev server: raw API access,
// --jq, machines, overview and health, and bulk work from files. Fixed records are served as
// faults; what a test changes lives in an organization of its own.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/json.h"
#include "config/config.h"
#include "core/signin.h"
#include "e2e/organization.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::Finished;
using testing::LoggedRequest;
using testing::RunProgram;
using testing::TempDir;

// Flattens the request log to "METHOD path" strings, so a whole run's requests can be compared in
// one EXPECT_EQ, or scanned for any POST.
std::vector<std::string> paths(const std::vector<LoggedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.path);
  return out;
}

// Splits on '\n' and drops the separators. A trailing newline adds no empty last element, so
// "a\nb\n" gives {"a","b"}. An empty line in the middle, as in "a\n\nb", does give an empty
// element, which the -i test uses to find the end of the headers. Empty text gives an empty
// vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // Skips the newline. When no newline was found, end is text.size(), so start passes the end
    // and the loop stops.
    start = end + 1;
  }
  return out;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Three activations of licence l1. The two active ones have fingerprints sharing the prefix "aa1",
// so that prefix names two machines. The inactive one has an empty hostname. The machines,
// deactivate, --jq and completion tests all count on these exact records.
constexpr const char* kMachines =
    R"([{"id":"m1","licenseId":"l1","fingerprint":"aa11bb22","hostname":"build-01","active":true},)"
    R"({"id":"m2","licenseId":"l1","fingerprint":"aa19cc33","hostname":"build-02","active":true},)"
    R"({"id":"m3","licenseId":"l1","fingerprint":"ff00dd44","hostname":"","active":false}])";

// All tests share one dev server. Each test starts with no faults and an empty request log, so the
// served faults and counted requests of one test never reach the next.
class ScriptingE2E : public ::testing::Test {
 protected:
  // The server is borrowed from the shared instance and never deleted here. The token is read
  // once, kept on the heap and freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    server = &testing::SharedDevServer();
    token = new std::string(server->Token());
  }
  static void TearDownTestSuite() { delete token; }
  void SetUp() override {
    server->ClearFaults();
    server->ClearRequests();
  }
  // Clears faults again after each test, so a test that stops at a failed ASSERT leaves no faulted
  // answer behind on the shared server.
  void TearDown() override { server->ClearFaults(); }

  // The config path points at a file in a subdirectory of the test's temp dir that these tests
  // never write.
  std::map<std::string, std::string> env(const std::string& as) const {
    return testing::TokenEnvWithoutClipboard(*server, as, dir.File("none/config.json"));
  }
  // An empty `as` means the suite's shared token; tests that change data pass their own
  // organization's token. When `input` is set, it becomes the program's standard input.
  Finished run(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
               const std::string& as = "") {
    return RunProgram(TALLYBROOK_BIN, {.args = std::move(args),
                                       .env = env(as.empty() ? *token : as),
                                       .stdinText = std::move(input)});
  }

  // One licence, l1 (key AB12-…), in the list, with the machines above.
  void fixedLicense() const {
    // These faults replace the server's answers for the licence list and the activations, so
    // commands see exactly these records whatever the database holds. l2 has no customerName,
    // which the --jq case prints as null.
    server->Fault("GET", "/api/v1/licenses", 200,
                  R"([{"id":"l1","productId":"p1","policyId":"q1","key":"AB12-CD34-EF56-GH78",)"
                  R"("status":"ACTIVE","customerEmail":"jane@x.test","customerName":"Jane Doe",)"
                  R"("createdAt":"2025-01-01T12:00:00Z"},)"
                  R"({"id":"l2","productId":"p1","policyId":"q1","key":"ZX98-YW76-VU54-TS32",)"
                  R"("status":"SUSPENDED","customerEmail":"ops@y.test",)"
                  R"("createdAt":"2025-01-01T12:00:00Z"}])");
    server->Fault("GET", "/api/v1/activations", 200, kMachines);
  }

  // Creates a fresh organization from `name`, so tests that write data never see each other's
  // records. The request log is cleared afterwards, so setup calls don't count toward the test's
  // own request checks. On failure it records a non-fatal failure and returns a default
  // Organization.
  testing::Organization organization(const std::string& name) {
    auto org = testing::NewOrganization(*server, name + " Inc", name + "@scripting.test",
                                        name + " App", "Standard");
    EXPECT_TRUE(org.ok()) << org.error().Text();
    server->ClearRequests();
    return org ? *org : testing::Organization{};
  }

  // Static, because the server and token outlive each test object; each fixture instance owns only
  // its TempDir.
  static const DevServer* server;
  static std::string* token;
  TempDir dir;
};
const DevServer* ScriptingE2E::server = nullptr;
std::string* ScriptingE2E::token = nullptr;

// ---- api ------------------------------------------------------------------------------------

TEST_F(ScriptingE2E, ApiSendsMethodFieldsAndInputUnderTheRoot) {
  const auto org = organization("rawaccess");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string request;  // method and path as the server saw them
    std::string body;
  };
  // Absolute and relative paths both land under /api/v1, and a query is kept as given. "-X get" is
  // accepted in lower case, and -f fields on a GET become a URL-encoded query, with the space as
  // '+' and '&' as %26. Without -X, fields make a POST body. -f and --raw-field keep strings,
  // while -F turns "3" and "true" into a number and a boolean but leaves "x1" a string. The
  // expected body lists the string fields before the typed ones, not in argument order. --input -
  // sends standard input as the body.
  const Case cases[] = {
      {{"api", "/products"}, std::nullopt, "GET /api/v1/products", ""},
      {{"api", "licenses?status=ACTIVE"}, std::nullopt, "GET /api/v1/licenses?status=ACTIVE", ""},
      {{"api", "-X", "get", "/policies", "-f", "productId=a b&c"},
       std::nullopt,
       "GET /api/v1/policies?productId=a+b%26c",
       ""},
      {{"api", "/products", "-f", "name=Drawing, \"Pro\"", "-F", "seats=3", "-F", "beta=true", "-F",
        "code=x1", "--raw-field", "description=3"},
       std::nullopt,
       "POST /api/v1/products",
       R"({"name":"Drawing, \"Pro\"","description":"3","seats":3,"beta":true,"code":"x1"})"},
      {{"api", "/products", "--input", "-"},
       R"({"name":"From stdin"})",
       "POST /api/v1/products",
       R"({"name":"From stdin"})"},
  };
  // The log is cleared per case, so exactly one request must appear. The output must parse as JSON
  // and contain no newline followed by two spaces, which would show it had been re-indented.
  for (const auto& c : cases) {
    server->ClearRequests();
    auto r = run(c.args, c.input, org.token);
    ASSERT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const auto reqs = server->Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.args[1];
    EXPECT_EQ(reqs[0].method + " " + reqs[0].path, c.request);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_TRUE(reqs[0].authorization);
    // The body as it came: JSON the service wrote, not re-indented outside a terminal.
    EXPECT_TRUE(base::json::Parse(r.out).ok()) << r.out;
    EXPECT_FALSE(contains(r.out, "\n  ")) << r.out;
  }
  // A GET prints exactly what the service sent.
  auto r = run({"api", "/products"}, std::nullopt, org.token);
  // server->Call fetches the same path directly, so the printed body must match it byte for byte.
  // The product made by the fourth case is in it, showing the quotes and comma came through.
  EXPECT_EQ(r.out, server->Call("GET", "/products", "", org.token));
  EXPECT_TRUE(contains(r.out, R"("name":"Drawing, \"Pro\"")")) << r.out;
}

TEST_F(ScriptingE2E, ApiRefusesWhatWouldLeaveTheAccountsServer) {
  // An absolute URL, a scheme-relative one, a scheme with no slashes, a dot-dot segment, encoded
  // dots in mixed case, an encoded slash, a space and a fragment must each exit 1 with nothing on
  // stdout.
  for (const std::string path :
       {"https://evil.test/api/v1/licenses", "//evil.test/licenses", "http:licenses", "/../auth/me",
        "licenses/%2E%2e/auth", "licenses/%2fx", "/licenses x", "/licenses#frag"}) {
    auto r = run({"api", path});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.out, "") << path;
    EXPECT_TRUE(contains(r.err, "is not a path under the API root")) << path << ": " << r.err;
  }
  // Checked once after the loop: none of the refused paths reached the server at all.
  EXPECT_TRUE(server->Requests().empty());
}

// A failure prints the service's body unchanged on stdout and one sentence on stderr, with exit 1.
// For the 404, the sentence is the body's detail.
TEST_F(ScriptingE2E, ApiPrintsTheBodyOfAFailureThenItsSentence) {
  auto r = run({"api", "/nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"({"title":"Not Found","detail":"No such endpoint: GET /api/v1/nope"})");
  EXPECT_EQ(r.err, "✗ No such endpoint: GET /api/v1/nope\n");

  // The 503 body has no detail, so the sentence is a general one naming the status. The body is
  // printed as is although --jq .id was given, so the filter is not applied to a failure body.
  server->Fault("GET", "/api/v1/org", 503, R"({"title":"Unavailable"})");
  r = run({"api", "org", "--jq", ".id"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"({"title":"Unavailable"})");
  EXPECT_EQ(r.err,
            "✗ Tallybrook is having trouble (HTTP 503). A service may be down; license "
            "validation keeps working.\n");
}

// -i prints the status line, then the headers up to the first blank line, then the body. The body
// after the first "\n\n" must equal a direct fetch.
TEST_F(ScriptingE2E, ApiIncludeShowsTheStatusLineAndHeadersFirst) {
  auto r = run({"api", "-i", "/system/health"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto got = lines(r.out);
  ASSERT_GE(got.size(), 3u) << r.out;
  EXPECT_EQ(got[0], "HTTP/1.1 200 OK");
  bool contentType = false;
  size_t blank = 0;
  // blank == 0 also means "not found yet". This works because index 0 is the status line, never
  // the blank one. The loop stops at the blank line, so a matching line inside the body would not
  // count as a header.
  for (size_t i = 1; i < got.size() && blank == 0; ++i) {
    if (got[i].empty()) blank = i;
    contentType = contentType || got[i] == "Content-Type: application/json";
  }
  EXPECT_TRUE(contentType) << r.out;
  ASSERT_GT(blank, 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find("\n\n") + 2),
            server->Call("GET", "/system/health", "", *token));
}

// ---- --jq -----------------------------------------------------------------------------------

TEST_F(ScriptingE2E, JqFiltersListsRecordsAndTheRawAnswer) {
  fixedLicense();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Each result goes on its own line: strings raw, without quotes, and objects as compact JSON. A
  // missing field comes out as null. For licenses machines and show, the filter runs on the
  // command's JSON record; show's record has license and machines members. `empty` prints nothing
  // and still exits 0.
  const Case cases[] = {
      {{"licenses", "--jq", ".[0].customerEmail"}, "jane@x.test\n"},
      {{"licenses", "--jq", ".[] | .status"}, "ACTIVE\nSUSPENDED\n"},
      {{"licenses", "--jq", "map(.key) | length"}, "2\n"},
      {{"licenses", "--jq", ".[] | {key, n: .customerName}"},
       "{\"key\":\"AB12-CD34-EF56-GH78\",\"n\":\"Jane Doe\"}\n"
       "{\"key\":\"ZX98-YW76-VU54-TS32\",\"n\":null}\n"},
      {{"licenses", "machines", "AB12", "--jq", ".[] | select(.active) | .hostname"},
       "build-01\nbuild-02\n"},
      {{"licenses", "show", "AB12", "--jq", ".license.key, (.machines | length)"},
       "AB12-CD34-EF56-GH78\n3\n"},
      {{"api", "/activations", "--jq", ".[2]"},
       R"({"id":"m3","licenseId":"l1","fingerprint":"ff00dd44","hostname":"","active":false})"
       "\n"},
      {{"api", "/activations", "--jq", "empty"}, ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    // The last argument is the jq expression, used to label a failing case.
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

TEST_F(ScriptingE2E, JqFailuresUseJqsOwnWords) {
  // A bad expression fails before any request.
  auto r = run({"licenses", "--jq", ".["});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("✗ Bad --jq expression: jq: error: syntax error")) << r.err;
  EXPECT_TRUE(contains(r.err, "jq: 1 compile error")) << r.err;
  r = run({"api", "/licenses", "--jq", "nosuchfunction"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "nosuchfunction/0 is not defined")) << r.err;
  EXPECT_TRUE(server->Requests().empty());

  // One that fails on the data says so after the results before it.
  fixedLicense();
  // .[0].key succeeds and is printed before .foo fails on the array. Stdout keeps the first
  // result, stderr gets one sentence, and the exit status is 1.
  r = run({"licenses", "--jq", ".[0].key, .foo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "AB12-CD34-EF56-GH78\n");
  EXPECT_EQ(r.err,
            "✗ The --jq expression failed: jq: error: Cannot index array with string \"foo\"\n");
}

// ---- machines -------------------------------------------------------------------------------

TEST_F(ScriptingE2E, MachinesListsTheLicensesMachinesWithTheirIds) {
  // The table has a header and one row per machine. m3's empty hostname leaves its HOST column
  // blank, and an inactive machine shows as deactivated. The last request shows the key prefix
  // AB12 was resolved to l1 and the machines were fetched for that id.
  fixedLicense();
  auto r = run({"licenses", "machines", "AB12"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto got = lines(r.out);
  ASSERT_EQ(got.size(), 4u) << r.out;
  EXPECT_TRUE(got[0].starts_with("ID   FINGERPRINT   HOST       STATUS")) << got[0];
  EXPECT_TRUE(got[1].starts_with("m1   aa11bb22      build-01   ● active")) << got[1];
  EXPECT_TRUE(got[3].starts_with("m3   ff00dd44                 ● deactivated")) << got[3];
  EXPECT_EQ(server->Requests().back().path, "/api/v1/activations?licenseId=l1");

  // --json prints all three machines in the order served, inactive one included.
  r = run({"licenses", "machines", "AB12", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  ASSERT_EQ(doc->Root().Size(), 3u);
  EXPECT_EQ(doc->Root().At(1)["fingerprint"].AsString().value_or(""), "aa19cc33");
}

TEST_F(ScriptingE2E, DeactivateFindsTheMachineByIdHostOrFingerprintPrefix) {
  fixedLicense();
  const std::string freed =
      R"({"id":"m2","licenseId":"l1","fingerprint":"aa19cc33","hostname":"build-02","active":false})";
  // The deactivate POST for m2 is faulted to answer with m2 marked inactive.
  server->Fault("POST", "/api/v1/activations/m2/deactivate", 200, freed);
  struct Case {
    std::string name;
    std::string machine;
  };
  // The same command runs under two names. The machine is named by id, by hostname in another case
  // (BUILD-02 finds build-02) or by fingerprint prefix (aa19 fits only m2). The success line masks
  // all but the key's first group.
  for (const Case& c : {Case{"deactivate", "m2"}, Case{"free", "BUILD-02"}, Case{"free", "aa19"}}) {
    server->ClearRequests();
    auto r = run({"licenses", c.name, "AB12", c.machine, "--yes"});
    ASSERT_EQ(r.status, 0) << c.machine << ": " << r.err;
    EXPECT_EQ(r.out, "✓ Deactivated build-02 on AB12-XXXX-XXXX-XXXX\n") << c.machine;
    EXPECT_EQ(paths(server->Requests()).back(), "POST /api/v1/activations/m2/deactivate");
  }
  // With --json, the service's answer is printed, so its active field reads false.
  auto r = run({"licenses", "free", "AB12", "m2", "--yes", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["active"].AsBool(), false);

  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  // "aa1" prefixes both active fingerprints, so both machines are listed. "nothing" matches none.
  // "ff00" finds only the already inactive m3. Without --yes, outside a terminal, confirmation is
  // refused.
  const Refusal refusals[] = {
      {{"licenses", "free", "AB12", "aa1", "--yes"},
       "✗ \"aa1\" matches 2 machines: m1 (build-01), m2 (build-02); use more of the "
       "fingerprint, or the machine id\n"},
      {{"licenses", "free", "AB12", "nothing", "--yes"},
       "✗ No machine of this license matches \"nothing\". List them with `tallybrook licenses "
       "machines`\n"},
      {{"licenses", "free", "AB12", "ff00", "--yes"},
       "✗ The machine ff00dd44 is already deactivated\n"},
      {{"licenses", "free", "AB12", "m1"},
       "✗ This needs confirmation: add --yes to run it without a prompt\n"},
  };
  for (const auto& c : refusals) {
    server->ClearRequests();
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[3];
    EXPECT_EQ(r.err, c.err);
    // Looking the licence up with GETs is allowed here, but none of these refusals may send a
    // POST.
    for (const auto& p : paths(server->Requests())) EXPECT_FALSE(p.starts_with("POST")) << p;
  }
}

// Completions are "value\tdescription" lines. The licence argument offers each key's first group
// with its customer email. After a licence, deactivate offers hostnames starting with the typed
// word, each with its fingerprint. machines takes no further argument and offers nothing.
TEST_F(ScriptingE2E, CompletionOffersTheLicensesAndThenItsActiveMachines) {
  fixedLicense();
  auto r = run({"__complete", "licenses", "free", ""});
  EXPECT_EQ(r.out, "AB12\tjane@x.test\nZX98\tops@y.test\n");
  r = run({"__complete", "licenses", "deactivate", "AB12", "build"});
  EXPECT_EQ(r.out, "build-01\taa11bb22\nbuild-02\taa19cc33\n");
  r = run({"__complete", "licenses", "machines", "AB12", ""});
  EXPECT_EQ(r.out, "");
}

// With the viewer's token, the only request is /auth/me: the role check refuses the command before
// the licence or its machines are fetched.
TEST_F(ScriptingE2E, DeactivateIsRefusedToARoleWithoutWriteAccess) {
  fixedLicense();
  const std::string viewer = server->Token(DevServer::kViewer);
  server->ClearRequests();
  auto r = run({"licenses", "free", "AB12", "m1", "--yes"}, std::nullopt, viewer);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ Your role (Viewer) can't deactivate machines.\n");
  EXPECT_EQ(paths(server->Requests()), std::vector<std::string>{"GET /api/v1/auth/me"});
}

// ---- overview and health --------------------------------------------------------------------

TEST_F(ScriptingE2E, HealthExitStatusFollowsTheComponents) {
  struct Case {
    std::string components;
    int status;
    std::string lastOut;
    std::string err;
  };
  // Every component UP gives exit 0 and a closing "all normal" line. One DOWN gives exit 1, a
  // stderr sentence with the count, and a table row where the missing latency shows as 0 ms.
  const Case cases[] = {
      {R"([{"name":"api","status":"UP","latencyMs":3},{"name":"db","status":"UP","latencyMs":9}])",
       0, "✓ All systems normal", ""},
      {R"([{"name":"api","status":"UP","latencyMs":3},{"name":"db","status":"DOWN"}])", 1,
       "db          ● down   0 ms",
       "✗ 1 of 2 components is not up: db (down). License checks keep working\n"},
  };
  for (const auto& c : cases) {
    server->Fault("GET", "/api/v1/system/health", 200, c.components);
    auto r = run({"health"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines(r.out).back(), c.lastOut) << r.out;
    EXPECT_EQ(r.err, c.err);
    // --json keeps the same exit status and prints the two components. Faults are cleared per
    // case, since each case faults the endpoint with its own answer.
    r = run({"health", "--json"});
    EXPECT_EQ(r.status, c.status);
    auto doc = base::json::Parse(r.out);
    ASSERT_TRUE(doc.ok()) << r.out;
    EXPECT_EQ(doc->Root().Size(), 2u);
    server->ClearFaults();
  }
}

// Unlike health, overview exits 0 even with db down. The JSON keys must come in exactly this
// order, and health passes the faulted list through, so index 1 is db with DOWN. recent holds
// between one and six licences.
TEST_F(ScriptingE2E, OverviewShowsNumbersServicesAndRecentLicenses) {
  server->Fault("GET", "/api/v1/system/health", 200,
                R"([{"name":"api","status":"UP","latencyMs":3},{"name":"db","status":"DOWN"}])");
  auto r = run({"overview", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  const auto root = doc->Root();
  std::vector<std::string> keys;
  for (const auto& [k, v] : root.Members()) keys.emplace_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"licensing", "validation", "health", "recent"}));
  EXPECT_TRUE(root["licensing"]["activeLicenses"].IsNumber());
  EXPECT_TRUE(root["validation"]["validationsToday"].IsNumber());
  EXPECT_EQ(root["health"].At(1)["status"].AsString().value_or(""), "DOWN");
  EXPECT_GE(root["recent"].Size(), 1u);
  EXPECT_LE(root["recent"].Size(), 6u);

  // The text form starts with the organization's name followed by two spaces, then the numbers,
  // the services line with the down count, and the recent licences.
  r = run({"overview"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Acme Tools  ")) << r.out;
  for (const char* part : {"Active licenses", "Checks today", "● api  ● db",
                           "1 down: license checks keep working", "Recently issued"}) {
    EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
  }

  // A role that may not read the numbers gets nulls for them, and no request is made for them.
  server->ClearRequests();
  // /auth/me is faulted to a Support role holding only licenses.read. licensing and validation
  // become null and no /stats request is sent, while recent is still filled.
  server->Fault("GET", "/api/v1/auth/me", 200,
                R"({"email":"v@x.test","role":"Support","tenantName":"Acme Tools",)"
                R"("permissions":["licenses.read"]})");
  r = run({"overview", "--jq", "[.licensing, .validation, (.recent|length)]"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[null,null,")) << r.out;
  for (const auto& p : paths(server->Requests())) EXPECT_FALSE(p.starts_with("GET /api/v1/stats"));
}

// ---- bulk -----------------------------------------------------------------------------------

TEST_F(ScriptingE2E, BulkIssueReadsQuotedCsvAndGoesOnPastAFailingRow) {
  const auto org = organization("bulkcsv");
  const std::string csv =
      "Email,Name\r\n"
      "ann@bulk.test,\"Doe, Ann\"\r\n"
      "not-an-email,Nobody\r\n"
      "\"bo@bulk.test\",\"Bö \"\"the\"\" Builder\nSecond line\"\r\n"
      "\r\n"
      "cy@bulk.test,Çy 漢字\r\n";
  testing::WriteFile(dir.File("rows.csv"), csv);
  auto r = run({"licenses", "issue", "--from-file", dir.File("rows.csv"), "--policy", "standard"},
               std::nullopt, org.token);
  EXPECT_EQ(r.status, 1);
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_TRUE(out[0].starts_with("✓ line 2  ")) << out[0];
  EXPECT_TRUE(out[0].ends_with("-XXXX-XXXX-XXXX  ann@bulk.test")) << out[0];
  EXPECT_TRUE(out[1].starts_with("✓ line 4  ")) << out[1];
  EXPECT_TRUE(out[2].starts_with("✓ line 7  ")) << out[2];
  EXPECT_EQ(r.err,
            "✗ line 3  not-an-email  email must be an address like jane@example.com\n"
            "✗ Issued 3 of 4 licenses; 1 row failed (line 3)\n");

  // Listing through the client confirms that the three names decoded exactly, the inner newline
  // included. Every licence used the policy matched by "--policy standard", whose name is spelled
  // "Standard".
  auto listed = api::Client::New(server->URL(), org.token).Licenses("", "");
  ASSERT_TRUE(listed.ok());
  std::map<std::string, std::string> names;
  for (const auto& l : *listed) {
    names[l.CustomerEmail] = l.CustomerName;
    EXPECT_EQ(l.PolicyID, org.policy.ID);
  }
  EXPECT_EQ(names,
            (std::map<std::string, std::string>{{"ann@bulk.test", "Doe, Ann"},
                                                {"bo@bulk.test", "Bö \"the\" Builder\nSecond line"},
                                                {"cy@bulk.test", "Çy 漢字"}}));
}

TEST_F(ScriptingE2E, BulkIssueFromJsonLinesAndDryRun) {
  // Rows are JSON objects, one per line. "bulkjson app" matches the product named "bulkjson App".
  // A row giving only a product or only a policy still resolves, here to the organization's single
  // product and policy, while "Gold" matches no policy.
  const auto org = organization("bulkjson");
  const std::string rows = R"({"email":"dee@bulk.test","name":"Dee","product":"bulkjson app"})"
                           "\n"
                           R"({"email":"eve@bulk.test","policy":"Standard"})"
                           "\n"
                           R"({"email":"fay@bulk.test","policy":"Gold"})"
                           "\n";

  // A dry run checks every row against one download of products and policies, sends nothing.
  auto r = run({"licenses", "issue", "--from-file", "-", "--dry-run"}, rows, org.token);
  // The dry run exits 1 because row 3 fails its check. Exactly two GETs and no POST were sent.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "✓ line 1  dee@bulk.test  bulkjson App › Standard\n"
            "✓ line 2  eve@bulk.test  bulkjson App › Standard\n");
  EXPECT_EQ(r.err,
            "✗ line 3  fay@bulk.test  no policy matches \"Gold\"\n"
            "✗ 1 row of 3 failed the check (line 3); nothing was sent\n");
  EXPECT_EQ(paths(server->Requests()),
            (std::vector<std::string>{"GET /api/v1/products", "GET /api/v1/policies"}));

  server->ClearRequests();
  // Cutting at the last "{" drops the Gold row, so the real run issues two licences and exits 0.
  // --json prints one compact licence object per line.
  r = run({"licenses", "issue", "--from-file", "-", "--json"}, rows.substr(0, rows.rfind("{")),
          org.token);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u) << r.out;
  for (size_t i = 0; i < out.size(); ++i) {
    api::License l;
    ASSERT_TRUE(api::DecodeJSON(out[i], l).ok()) << out[i];
    EXPECT_EQ(l.CustomerEmail, i == 0 ? "dee@bulk.test" : "eve@bulk.test");
    EXPECT_EQ(l.Status, "ACTIVE");
  }
  size_t posts = 0;
  // Only POSTs are counted, since the run also sends its lookup GETs.
  for (const auto& p : paths(server->Requests())) posts += p == "POST /api/v1/licenses";
  EXPECT_EQ(posts, 2u);
}

TEST_F(ScriptingE2E, BulkRevokeFromStandardInput) {
  const auto org = organization("bulkrevoke");
  const auto c = api::Client::New(server->URL(), org.token);
  std::vector<api::License> issued;
  for (const char* email : {"r1@bulk.test", "r2@bulk.test", "r3@bulk.test"}) {
    auto l = c.IssueLicense(org.policy.ID, email, "");
    ASSERT_TRUE(l.ok());
    issued.push_back(*l);
  }
  // By key, by e-mail, one that names nothing, and the first again.
  const std::string refs =
      issued[0].Key + "\n\n  r2@bulk.test  \nno-such-license\n" + issued[0].Key + "\n";

  // Outside a terminal it needs --yes, and then nothing is changed.
  server->ClearRequests();
  // Without --yes, only the licence list is fetched before the refusal, so the references are
  // resolved before confirmation and nothing is changed.
  auto r = run({"licenses", "revoke", "--from-file", "-"}, refs, org.token);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ This needs confirmation: add --yes to run it without a prompt\n");
  EXPECT_EQ(paths(server->Requests()), std::vector<std::string>{"GET /api/v1/licenses"});

  r = run({"licenses", "revoke", "--from-file", "-", "--yes"}, refs, org.token);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, fmt::format("✓ line 1  {0}-XXXX-XXXX-XXXX is now ● revoked\n"
                               "✓ line 3  {1}-XXXX-XXXX-XXXX is now ● revoked\n",
                               issued[0].Key.substr(0, 4), issued[1].Key.substr(0, 4)));
  EXPECT_EQ(r.err,
            "✗ line 4  no-such-license  no license matches \"no-such-license\"\n"
            "› line 5  the same license as line 1\n"
            "✗ Revoked 2 of 3 licenses; 1 row failed (line 4)\n");
  for (const auto& l : issued) {
    auto now = c.License(l.ID);
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(now->Status, l.ID == issued[2].ID ? "ACTIVE" : "REVOKED") << l.CustomerEmail;
  }

  // A licence already revoked is reported, with the single command's sentence.
  r = run({"licenses", "suspend", "--from-file", "-", "--yes"}, issued[0].Key + "\n", org.token);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "is revoked; only active licenses can be suspended")) << r.err;

  // Reinstating many licences is confirmed too, where one is not.
  ASSERT_TRUE(c.LicenseAction(issued[2].ID, "suspend").ok());
  r = run({"licenses", "reinstate", "--from-file", "-"}, "r3@bulk.test\n", org.token);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ This needs confirmation: add --yes to run it without a prompt\n");
  r = run({"licenses", "reinstate", "--from-file", "-", "--yes"}, "r3@bulk.test\n", org.token);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, fmt::format("✓ line 1  {}-XXXX-XXXX-XXXX is now ● active\n"
                               "✓ Reinstated 1 license\n",
                               issued[2].Key.substr(0, 4)));
}

// In a terminal, the bulk reinstate asks once for both rows and takes a single key without Enter.
// "n" exits 130 with both licences still suspended; "y" reinstates both and exits 0.
TEST_F(ScriptingE2E, BulkChangeAsksOnceInATerminalAndShowsProgress) {
  const auto org = organization("bulkask");
  const auto c = api::Client::New(server->URL(), org.token);
  std::vector<api::License> issued;
  for (const char* email : {"s1@bulk.test", "s2@bulk.test"}) {
    auto l = c.IssueLicense(org.policy.ID, email, "");
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(c.LicenseAction(l->ID, "suspend").ok());
    issued.push_back(*l);
  }
  testing::WriteFile(dir.File("refs.txt"), "s1@bulk.test\ns2@bulk.test\n");
  struct Case {
    std::string answer;
    int status;
    std::string after;
  };
  for (const Case& k : {Case{"n", 130, "SUSPENDED"}, Case{"y", 0, "ACTIVE"}}) {
    testing::PtyProcess pty(TALLYBROOK_BIN,
                            {"licenses", "reinstate", "--from-file", dir.File("refs.txt")},
                            env(org.token));
    ASSERT_TRUE(pty.WaitFor("Reinstate 2 licenses?")) << pty.Text();
    ASSERT_TRUE(pty.WaitFor("Each customer's app is told the license is valid again."))
        << pty.Text();
    pty.Write(k.answer);
    ASSERT_EQ(pty.Wait(), k.status) << pty.Text();
    for (const auto& l : issued) {
      auto now = c.License(l.ID);
      ASSERT_TRUE(now.ok());
      EXPECT_EQ(now->Status, k.after) << k.answer;
    }
    if (k.status == 0) {
      // The bar counts the rows done while the others are on their way.
      EXPECT_TRUE(contains(pty.Text(), " 1/2")) << pty.Raw();
      EXPECT_TRUE(contains(pty.Text(), "Reinstated 2 licenses")) << pty.Text();
    }
  }
}

// Ctrl+C part way sends no further row and waits for the rows on their way: the summary counts
// exactly what the service issued, and the rows it says were not sent make up the rest. (The
// terminal itself drops what was written but not yet shown when Ctrl+C is typed, so the rows'
// own lines are not counted here.)
TEST_F(ScriptingE2E, BulkIssueInterruptedCountsAllThatWasIssued) {
  // Thirty rows make a run long enough that the first confirmed row can be seen before Ctrl+C is
  // sent.
  const auto org = organization("bulkstop");
  std::string csv = "email\n";
  for (int i = 1; i <= 30; ++i) csv += "stop" + std::to_string(i) + "@bulk.test\n";
  testing::WriteFile(dir.File("stop.csv"), csv);
  server->Fault("POST", "/api/v1/licenses", 0, "", 300);
  testing::PtyProcess pty(
      TALLYBROOK_BIN, {"licenses", "issue", "--from-file", dir.File("stop.csv")}, env(org.token));
  // Waiting for row 2's success line means at least one licence was issued before the interrupt.
  ASSERT_TRUE(pty.WaitFor("✓ line 2 ")) << pty.Text();
  pty.Write("\x03");
  // The summary is the last thing written.
  ASSERT_TRUE(pty.WaitFor(" rows were not sent (line ", std::chrono::seconds(30))) << pty.Text();
  // Exit 1 after an interrupt, unlike the 130 of a cancelled question.
  ASSERT_EQ(pty.Wait(), 1) << pty.Text();
  const std::string text = pty.Text();
  std::smatch m;
  // Both counts come from the summary. They must add up to 30, and some rows must be unsent,
  // showing the interrupt stopped the run.
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex(R"(Issued (\d+) of 30 licenses; interrupted, so (\d+) rows were not)")))
      << text;
  const int issuedSaid = std::stoi(m[1]), notSent = std::stoi(m[2]);
  EXPECT_EQ(issuedSaid + notSent, 30) << text;
  EXPECT_GT(notSent, 0);
  server->ClearFaults();
  auto issued = api::Client::New(server->URL(), org.token).Licenses("", "");
  ASSERT_TRUE(issued.ok());
  // The service's own licence count must equal the summary's. Rows already on their way when
  // Ctrl+C arrived were therefore waited for and counted.
  EXPECT_EQ(static_cast<int>(issued->size()), issuedSaid) << text;
}

// ---- TALLYBROOK_ACCOUNT ---------------------------------------------------------------------

TEST_F(ScriptingE2E, AccountFromTheEnvironmentUnlessTheFlagIsGiven) {
  // Builds a real config holding two saved accounts, logged in as owner and then viewer, so the
  // viewer is the last one saved.
  const std::string configPath = dir.File("cfg/config.json");
  base::MapEnv cfgEnv({{"TALLYBROOK_CONFIG", configPath}, {"TALLYBROOK_INSECURE_STORAGE", "1"}});
  auto cfg = config::Load(cfgEnv);
  ASSERT_TRUE(cfg.ok());
  for (const char* email : {DevServer::kOwner, DevServer::kViewer}) {
    auto answer = api::Client::New(server->URL(), "").Login(email, DevServer::kPassword);
    ASSERT_TRUE(answer.ok()) << answer.error().Text();
    cfg->Upsert(core::AccountOf(*answer, server->URL()));
  }
  ASSERT_TRUE(cfg->Save().ok());
  struct Case {
    std::string variable;
    std::vector<std::string> flag;
    std::string email;
  };
  const Case cases[] = {
      {"", {}, DevServer::kViewer},  // the current account: the last saved
      {DevServer::kOwner, {}, DevServer::kOwner},
      {DevServer::kOwner, {"--account", DevServer::kViewer}, DevServer::kViewer},
  };
  // Each run's environment carries the config path but no token, so the account comes from the
  // config. TALLYBROOK_ACCOUNT picks the owner, and --account overrides it, as whoami's email
  // shows.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"whoami", "--jq", ".email"};
    args.insert(args.end(), c.flag.begin(), c.flag.end());
    std::map<std::string, std::string> env = {{"TALLYBROOK_CONFIG", configPath},
                                              {"TALLYBROOK_INSECURE_STORAGE", "1"}};
    if (!c.variable.empty()) env["TALLYBROOK_ACCOUNT"] = c.variable;
    auto r = RunProgram(TALLYBROOK_BIN, {.args = args, .env = env});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.email + "\n") << c.variable;
  }
}

}  // namespace
}  // namespace tallybrook
