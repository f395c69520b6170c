// How the built program resolves the licence and product references people type, and which
// requests that costs, against the dev server. Lists with chosen keys are served as faults.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::Finished;
using testing::LoggedRequest;
using testing::RunProgram;
using testing::TempDir;

// Builds one licence record with a fixed product, policy, status and timestamps, and only the id,
// key and e-mail chosen. In fmt, the doubled braces stand for literal braces.
std::string lic(const std::string& id, const std::string& key, const std::string& email) {
  return fmt::format(
      R"({{"id":"{}","productId":"prod-1","policyId":"pol-1","key":"{}","status":"ACTIVE",)"
      R"("customerEmail":"{}","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"}})",
      id, key, email);
}

// Each request becomes "METHOD path" in the order the server logged it. Tests compare whole
// vectors, so both the count and the order of requests matter.
std::vector<std::string> paths(const std::vector<LoggedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.path);
  return out;
}

class FindE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = &testing::SharedDevServer();
    token = new std::string(server->Token());
  }
  static void TearDownTestSuite() { delete token; }
  // The server is shared, so faults and the request log are reset before each test, and faults
  // again after it, so that a served list cannot leak into the next test.
  void SetUp() override {
    server->ClearFaults();
    server->ClearRequests();
  }
  void TearDown() override { server->ClearFaults(); }

  Finished run(std::vector<std::string> args) {
    return RunProgram(TALLYBROOK_BIN,
                      {.args = std::move(args),
                       .env = {{"PATH", "/usr/bin:/bin"},
                               {"TALLYBROOK_TOKEN", *token},
                               {"TALLYBROOK_SERVER", server->URL()},
                               {"TALLYBROOK_CONFIG", dir.File("none/config.json")}}});
  }

  static const DevServer* server;
  static std::string* token;
  TempDir dir;
};
const DevServer* FindE2E::server = nullptr;
std::string* FindE2E::token = nullptr;

TEST_F(FindE2E, ExactKeyBeatsLongerKeysThatStartWithIt) {
  // All three keys start with "ABCD-EFGH", and the longer one is listed first, so taking the first
  // prefix match would pick long-1 rather than exact.
  server->Fault("GET", "/api/v1/licenses", 200,
                "[" + lic("long-1", "ABCD-EFGH-JKLM", "a@x.test") + "," +
                    lic("exact", "ABCD-EFGH", "b@x.test") + "," +
                    lic("long-2", "ABCD-EFGHX", "c@x.test") + "]");
  // The reference is typed in lower case but must still match "ABCD-EFGH" exactly.
  auto r = run({"licenses", "show", "abcd-efgh", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["license"]["id"].AsString().value_or(""), "exact");
  // One list request is made, then only the activation reads for the chosen id, with no further
  // lookups.
  EXPECT_EQ(
      paths(server->Requests()),
      (std::vector<std::string>{"GET /api/v1/licenses", "GET /api/v1/activations?licenseId=exact",
                                "GET /api/v1/activations/log?licenseId=exact"}));
}

TEST_F(FindE2E, AmbiguousOrMissingReferencesInAScript) {
  server->Fault("GET", "/api/v1/licenses", 200,
                "[" + lic("1", "ABC1-XXXX", "a@x.test") + "," + lic("2", "ABC2-XXXX", "b@x.test") +
                    "," + lic("3", "ABC3-XXXX", "c@x.test") + "," +
                    lic("4", "QRS4-XXXX", "d@x.test") + "]");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    bool listed = true;  // with no reference to look up, nothing is asked for
  };
  // "abc" is a prefix of ABC1, ABC2 and ABC3 but not of QRS4, hence "matches 3". A reference of
  // only blanks is treated like no reference, so no list is requested.
  const Case cases[] = {
      {{"licenses", "revoke", "abc", "--yes"},
       "\"abc\" matches 3 licenses; use more of the key, or the license id"},
      {{"licenses", "show", "abc"},
       "\"abc\" matches 3 licenses; use more of the key, or the license id"},
      {{"licenses", "show", "zzz"},
       "No license matches \"zzz\". List them with `tallybrook licenses`"},
      {{"licenses", "show", "   "},
       "Which license? Pass its key, key prefix, id or customer email",
       false},
      {{"licenses", "show"},
       "Which license? Pass its key, key prefix, id or customer email",
       false},
      {{"licenses", "suspend", "--yes"},
       "Which license? Pass its key, key prefix, id or customer email",
       false},
      {{"licenses", "reinstate"},
       "Which license? Pass its key, key prefix, id or customer email",
       false},
  };
  for (const auto& c : cases) {
    // The log is cleared per case, because each run adds its own requests.
    server->ClearRequests();
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, "✗ " + c.err + "\n");
    EXPECT_EQ(r.out, "");
    // At most one list request; nothing is changed.
    const std::vector<std::string> asked =
        c.listed ? std::vector<std::string>{"GET /api/v1/licenses"} : std::vector<std::string>{};
    EXPECT_EQ(paths(server->Requests()), asked) << c.args[1] << " " << c.err;
  }
}

TEST_F(FindE2E, EmailInAnotherCaseAndIdsGoStraightToTheLicence) {
  auto r = run({"licenses", "show", "JANE.Doe@Example.COM", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Root()["license"]["customerEmail"].AsString().value_or(""),
            "jane.doe@example.com");
  const std::string id(doc->Root()["license"]["id"].AsString().value_or(""));

  server->ClearRequests();
  r = run({"licenses", "show", id, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the first request is checked: an id is fetched directly, without listing the licences
  // first.
  EXPECT_EQ(paths(server->Requests()).front(), "GET /api/v1/licenses/" + id);

  // A UUID that names nothing: the service's not-found, with no search of keys or e-mails.
  server->ClearRequests();
  r = run({"licenses", "revoke", "0000AAAA-0000-0000-0000-000000000000", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ No license with id \"0000AAAA-0000-0000-0000-000000000000\".\n");
  EXPECT_EQ(paths(server->Requests()),
            std::vector<std::string>{"GET /api/v1/licenses/0000AAAA-0000-0000-0000-000000000000"});
}

TEST_F(FindE2E, ProductNamedLikeAnEarlierProductsCodeResolvesToTheEarlier) {
  // "beta" matches both the code of Alpha (BETA) and the name of Beta. The expected query shows
  // the earlier product, p-1, is used, and the status is sent upper-cased.
  server->Fault(
      "GET", "/api/v1/products", 200,
      R"([{"id":"p-1","name":"Alpha","code":"BETA"},{"id":"p-2","name":"Beta","code":"B2"}])");
  auto r = run({"licenses", "--product", "beta", "--status", "suspended", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The licence list is not faulted, so this is the dev server's own answer: an empty array for
  // p-1 and SUSPENDED.
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(paths(server->Requests()),
            (std::vector<std::string>{"GET /api/v1/products",
                                      "GET /api/v1/licenses?productId=p-1&status=SUSPENDED"}));

  server->ClearRequests();
  r = run({"licenses", "list", "--product", "Gamma"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ No product matches \"Gamma\". List them with `tallybrook products`\n");
  // A product that matches nothing stops after the product list, and no licence request is made.
  EXPECT_EQ(paths(server->Requests()), std::vector<std::string>{"GET /api/v1/products"});
}

}  // namespace
}  // namespace tallybrook
