// The product and policy commands, run as the built binary against the dev server.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "api/client.h"
#include "base/json.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::Finished;
using testing::LoggedRequest;
using testing::PtyProcess;
using testing::RunProgram;

// The cells of each output line: runs of two or more blanks separate them.
std::vector<std::vector<std::string>> cells(const std::string& out) {
  // Splits output into rows of cells, one row per line. Single spaces stay inside a cell, so "Acme
  // Editor   Pro" gives {"Acme Editor", "Pro"}. A trailing newline adds no empty row, because the
  // loop stops once start passes the end.
  std::vector<std::vector<std::string>> rows;
  // Built once and shared by every call.
  static const std::regex gap(" {2,}");
  size_t start = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    // A last line with no newline runs to the end of the text.
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(start, nl - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::vector<std::string> row;
    // Submatch -1 yields the text between gaps. A line that starts with a gap therefore gets an
    // empty first cell, which is how an empty PRODUCT column shows up as "". Trailing blanks were
    // trimmed above, so no empty last cell appears.
    for (std::sregex_token_iterator it(line.begin(), line.end(), gap, -1), end; it != end; ++it) {
      row.push_back(*it);
    }
    rows.push_back(row);
    // When nl was set to out.size(), this moves start past the end and ends the loop.
    start = nl + 1;
  }
  return rows;
}

// Each test runs the built binary with run(), which talks to the suite's own server, and reads the
// server's request log back through writes() or paths().
class ProductsE2E : public ::testing::Test {
 protected:
  // A server of its own: the product list counts the demo organization's licences, which the
  // other suites of this program change.
  static void SetUpTestSuite() {
    // The server is built once for the whole suite and held through a static pointer, so every
    // test shares its demo data and any organizations earlier tests created.
    server = new DevServer();
    // The demo organization's token, used by run() whenever a test passes no token of its own.
    demoToken = new std::string(server->Token());
  }
  static void TearDownTestSuite() {
    delete server;
    delete demoToken;
    server = nullptr;
  }
  // Each test starts with no injected faults and an empty request log, so paths() and writes() see
  // only that test's own requests.
  void SetUp() override {
    server->ClearFaults();
    server->ClearRequests();
  }
  // Clears faults again so that a fault a test injected cannot leak into the next test.
  void TearDown() override { server->ClearFaults(); }

  // A new, empty organization; returns its owner's token.
  static std::string freshOrg() {
    // Each call takes a new number, so company names and owner emails differ across every call in
    // the process and sign-ups never repeat.
    static int n = 0;
    ++n;
    auto answer = api::Client::New(server->URL(), "")
                      .Signup("Fresh Co " + std::to_string(n),
                              "owner" + std::to_string(n) + "@products.test", "a-long-password");
    // On a failed sign-up the test is marked failed and "" is returned. run() treats "" as the
    // demo token, so later steps would act on the demo organization.
    EXPECT_TRUE(answer.ok()) << answer.error().Text();
    server->ClearRequests();  // the sign-up is not what a test checks
    return answer.ok() ? answer->Token : "";
  }

  // A fresh organization with products of these names; returns its token.
  static std::string orgWith(const std::vector<std::string>& products) {
    std::string token = freshOrg();
    for (const auto& name : products) {
      // Goes straight to the server rather than through the binary. Each name is pasted into the
      // JSON unescaped, so it must contain no quote or backslash.
      server->Call("POST", "/products", "{\"name\":\"" + name + "\"}", token);
    }
    // Drops the setup requests, so that a test's writes() counts only what the binary sent.
    server->ClearRequests();
    return token;
  }

  Finished run(std::vector<std::string> args, const std::string& token = "",
               std::map<std::string, std::string> env = {}) const {
    // An empty token selects the demo organization. Any caller-supplied TALLYBROOK_TOKEN or
    // TALLYBROOK_SERVER in env is overwritten.
    env["TALLYBROOK_TOKEN"] = token.empty() ? *demoToken : token;
    env["TALLYBROOK_SERVER"] = server->URL();
    return RunProgram(TALLYBROOK_BIN, {.args = std::move(args), .env = std::move(env)});
  }

  // The requests that are not reads.
  static std::vector<LoggedRequest> writes() {
    // Keeps every logged request whose method is not GET. Refusal tests use it to show that
    // nothing was changed on the server.
    std::vector<LoggedRequest> out;
    for (auto& r : server->Requests()) {
      if (r.method != "GET") out.push_back(r);
    }
    return out;
  }

  // Gives "METHOD path" for each logged request, in the order the server received them.
  static std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server->Requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  static DevServer* server;
  static std::string* demoToken;
};
// The static members defined out of class; they stay null until SetUpTestSuite runs.
DevServer* ProductsE2E::server = nullptr;
std::string* ProductsE2E::demoToken = nullptr;

// ---- products ----

TEST_F(ProductsE2E, ProductListCountsPoliciesAndActiveLicences) {
  // The expected demo table. "4 of 7" reads as active licences out of all licences for that
  // product.
  const std::vector<std::vector<std::string>> want = {
      {"PRODUCT", "CODE", "POLICIES", "ACTIVE LICENSES", "CREATED"},
      {"Acme Editor", "ACME-EDITOR", "3", "4 of 7", "8mo ago"},
      {"Acme Sync", "ACME-SYNC", "2", "1 of 3", "6mo ago"},
      {"Acme CLI", "ACME-CLI", "2", "1 of 2", "45d ago"},
  };
  // Three spellings of the same listing: the group alone, its list subcommand, and the "product"
  // alias with a stray argument that list ignores.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"products"}, {"products", "list"}, {"product", "list", "ignored"}}) {
    // Cleared on each pass so that paths() checks only this run's requests.
    server->ClearRequests();
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(cells(r.out), want) << r.out;
    // One request each: the counts come from whole lists, not one request per product.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /api/v1/products", "GET /api/v1/policies",
                                                 "GET /api/v1/licenses"}));
  }
}

TEST_F(ProductsE2E, ProductListCountsFallBackToZero) {
  struct Case {
    std::string name;
    std::string path;
    int status;
    std::string body;
    std::vector<std::string> editor;  // POLICIES and ACTIVE LICENSES of Acme Editor
    std::string err;                  // the warning about what could not be loaded
  };
  // Reads the id of the demo organization's first product, Acme Editor, directly from the server.
  // The third case uses it to tie its fake licences to that product.
  const std::string editorId = [] {
    auto doc = base::json::Parse(server->Call("GET", "/products", "", *demoToken));
    return std::string(doc->Root().At(0)["id"].AsString().value_or(""));
  }();
  // In the third case Acme Editor gets three licences whose statuses differ only in case. Only
  // "ACTIVE" counts, giving "1 of 3", while all three count toward the total.
  const Case cases[] = {
      // A count that could not be loaded is unknown, and standard error says why.
      {"policies fail",
       "/api/v1/policies",
       500,
       "{}",
       {"unknown", "4 of 7"},
       "! Could not load policy counts: Tallybrook is having trouble (HTTP 500). A service may be "
       "down; license validation keeps working.\n"},
      {"licences fail",
       "/api/v1/licenses",
       503,
       "{}",
       {"3", "unknown"},
       "! Could not load license counts: Tallybrook is having trouble (HTTP 503). A service may be "
       "down; license validation keeps working.\n"},
      // Only the exact upper-case word counts as active.
      {"statuses in other cases",
       "/api/v1/licenses",
       200,
       "[{\"id\":\"a\",\"productId\":\"" + editorId + "\",\"status\":\"ACTIVE\"}," +
           "{\"id\":\"b\",\"productId\":\"" + editorId + "\",\"status\":\"active\"}," +
           "{\"id\":\"c\",\"productId\":\"" + editorId + "\",\"status\":\"Active\"}]",
       {"3", "1 of 3"},
       ""},
  };
  for (const auto& c : cases) {
    // Only the current case's fault is in force; a fault left over from an earlier case would
    // break a different column.
    server->ClearFaults();
    // From here on, GET on c.path answers with c.status and c.body instead of the real data.
    server->Fault("GET", c.path, c.status, c.body);
    auto r = run({"products"});
    // A count that fails to load is only a warning on standard error; the command still exits 0.
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    auto rows = cells(r.out);
    // Guards the rows[1] index below: row 0 is the header and row 1 is the first product.
    ASSERT_GE(rows.size(), 2u) << c.name << ": " << r.out;
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Acme Editor", "ACME-EDITOR", c.editor[0],
                                                 c.editor[1], "8mo ago"}))
        << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST_F(ProductsE2E, ProductListJSONIsTheServiceList) {
  auto r = run({"products", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  // The three demo products, in the same order as the table.
  ASSERT_EQ(doc->Root().Size(), 3u);
  EXPECT_EQ(doc->Root().At(1)["name"].AsString().value_or(""), "Acme Sync");
  EXPECT_EQ(doc->Root().At(1)["code"].AsString().value_or(""), "ACME-SYNC");
  // The JSON is pretty-printed with two-space indentation, not written on one line.
  EXPECT_EQ(r.out.substr(0, 4), "[\n  ");
  // JSON needs no counts.
  EXPECT_EQ(paths(), std::vector<std::string>{"GET /api/v1/products"});
}

// Each product and policy listing, plain and JSON, on an organization that has nothing yet.
TEST_F(ProductsE2E, EmptyOrganizationSaysNothingYet) {
  const std::string token = freshOrg();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"products"}, "› No products yet.\nCreate one: tallybrook products create\n"},
      {{"products", "--json"}, "[]\n"},
      {{"policies"}, "› No policies yet.\nCreate one: tallybrook policies create\n"},
      {{"policies", "list", "--json"}, "[]\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, token);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ProductsE2E, CreatingAProduct) {
  const std::string token = freshOrg();
  // Both the name and the description carry padding, which must be trimmed before sending.
  auto r = run({"products", "create", "  Gadget Pro  ", "--description", "  Tiny  "}, token);
  ASSERT_EQ(r.status, 0) << r.err;
  // The code comes from the trimmed name, upper-cased with the space turned into a hyphen: "Gadget
  // Pro" gives "GADGET-PRO".
  EXPECT_EQ(r.out,
            "✓ Created product Gadget Pro (GADGET-PRO)\n"
            "Next, set its terms: tallybrook policies create --product \"Gadget Pro\"\n");
  // Exactly one write reaches the server: the POST that creates the product.
  auto w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].path, "/api/v1/products");
  EXPECT_EQ(w[0].body, "{\"name\":\"Gadget Pro\",\"description\":\"Tiny\"}");

  // No description: the member is left out. With --json the record is printed.
  server->ClearRequests();
  // This organization now has Gadget Pro, so Widget is its second product.
  r = run({"products", "create", "Widget", "--json"}, token);
  ASSERT_EQ(r.status, 0) << r.err;
  w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].body, "{\"name\":\"Widget\"}");
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["name"].AsString().value_or(""), "Widget");
  EXPECT_EQ(doc->Root()["code"].AsString().value_or(""), "WIDGET");
  // The printed record has no description member at all, not even an empty one.
  EXPECT_FALSE(doc->Root()["description"].Exists());
}

TEST_F(ProductsE2E, ProductCreationRefusals) {
  const std::string token = freshOrg();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An empty name is refused with the same message as a missing one.
  const Case cases[] = {
      {{"products", "create"}, "✗ Give the product a name: tallybrook products create NAME\n"},
      {{"products", "create", "", "--description", "x"},
       "✗ Give the product a name: tallybrook products create NAME\n"},
      {{"products", "create", "A", "B"}, "✗ Accepts at most 1 arg(s), received 2\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, token);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // None of the refused commands reached the server with a write.
  EXPECT_TRUE(writes().empty());

  // The service's refusal comes back as it said it.
  run({"products", "create", "Dup"}, token);
  // The service treats names case-insensitively, so "dup" collides with the "Dup" created just
  // before. Its message is passed through as it stands.
  auto r = run({"products", "create", "dup"}, token);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("A product named \"dup\" already exists."), std::string::npos) << r.err;
}

// ---- policies ----

TEST_F(ProductsE2E, PolicyList) {
  // The columns are padded to the widest entry plus two blanks, so the expected text is compared
  // exactly.
  auto r = run({"policies"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "PRODUCT       POLICY      TERMS\n"
            "Acme Editor   Pro         Subscription · 2 machines · 365 days\n"
            "Acme Editor   Lifetime    Perpetual · unlimited machines · never expires\n"
            "Acme Editor   Trial       Trial · 1 machine · 14 days\n"
            "Acme Sync     Team        Subscription · 10 machines · 30 days\n"
            "Acme Sync     Trial       Trial · 2 machines · 14 days\n"
            "Acme CLI      CI Runner   Subscription · unlimited machines · 365 days\n"
            "Acme CLI      Lifetime    Perpetual · 1 machine · never expires\n");
  // The "policy" alias gives byte-for-byte the same output.
  EXPECT_EQ(run({"policy", "list"}).out, r.out);
}

TEST_F(ProductsE2E, PolicyListForOneProduct) {
  const std::vector<std::vector<std::string>> sync = {
      {"PRODUCT", "POLICY", "TERMS"},
      {"Acme Sync", "Team", "Subscription · 10 machines · 30 days"},
      {"Acme Sync", "Trial", "Trial · 2 machines · 14 days"}};
  // The product is found by name, ignoring case, or by its code.
  for (const std::string ref : {"acme sync", "ACME-SYNC"}) {
    server->ClearRequests();
    auto r = run({"policies", "--product", ref});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cells(r.out), sync) << r.out;
    auto reqs = server->Requests();
    ASSERT_GE(reqs.size(), 2u);
    // The second request must be a policy list filtered by product id (a prefix check through
    // rfind at 0). Filtering is done by the service, not by the binary after a full list.
    EXPECT_EQ(reqs[1].path.rfind("/api/v1/policies?productId=", 0), 0u) << reqs[1].path;
  }

  // An unmatched product reference ends with status 1 and a pointer to the product list.
  auto r = run({"policies", "--product", "Nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ No product matches \"Nope\". List them with `tallybrook products`\n");

  // The filter belongs to the group command only.
  r = run({"policies", "list", "--product", "Acme Sync"});
  // --product is refused on the list subcommand, which has no such flag.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ Unknown flag: --product\n");
  EXPECT_EQ(r.out, "");

  // With --json the records, filtered.
  r = run({"policies", "--product", "Acme CLI", "--json"});
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  ASSERT_EQ(doc->Root().Size(), 2u);
  EXPECT_EQ(doc->Root().At(0)["name"].AsString().value_or(""), "CI Runner");
  // An unlimited machine count shows as null in the JSON record.
  EXPECT_TRUE(doc->Root().At(0)["maxMachines"].IsNull());
}

TEST_F(ProductsE2E, PolicyListWithoutProductNames) {
  // Only the product names fail to load; the policies themselves still load.
  server->Fault("GET", "/api/v1/products", 500, "{}");
  auto r = run({"policies"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = cells(r.out);
  ASSERT_GE(rows.size(), 2u);
  // The product column is empty; the rest stays.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"", "Pro", "Subscription · 2 machines · 365 days"}));
  // The failure is reported as a warning while the command still exits 0.
  EXPECT_EQ(r.err,
            "! Could not load product names: Tallybrook is having trouble (HTTP 500). A service "
            "may be down; license validation keeps working.\n");
}

TEST_F(ProductsE2E, CreatingPoliciesFromFlags) {
  const std::string token = orgWith({"Gadget"});
  // The id of the organization's only product, Gadget, which every expected body starts with.
  const std::string productId = [&] {
    auto doc = base::json::Parse(server->Call("GET", "/products", "", token));
    return std::string(doc->Root().At(0)["id"].AsString().value_or(""));
  }();
  struct Case {
    std::vector<std::string> flags;
    std::string body;  // after the product id
    std::string out;
  };
  const std::string hint = "Next, issue a license: tallybrook licenses issue --policy ";
  // The type is matched ignoring case and sent upper-cased; an empty type falls back to
  // SUBSCRIPTION. A machine count of 0 or below is sent as null and shown as "unlimited". Days are
  // sent as null for PERPETUAL. With one product and no --product, that product is chosen.
  const Case cases[] = {
      {{"--name", "Lifetime", "--type", "perpetual", "--machines", "0"},
       R"("name":"Lifetime","type":"PERPETUAL","maxMachines":null,"durationDays":null})",
       "✓ Created policy Lifetime for Gadget  Perpetual · unlimited machines · never expires\n" +
           hint + "\"Lifetime\" --product \"Gadget\"\n"},
      // Days are not looked at for a perpetual policy.
      {{"--name", "Forever", "--type", "Perpetual", "--machines", "3", "--days", "0"},
       R"("name":"Forever","type":"PERPETUAL","maxMachines":3,"durationDays":null})",
       "✓ Created policy Forever for Gadget  Perpetual · 3 machines · never expires\n" + hint +
           "\"Forever\" --product \"Gadget\"\n"},
      // A negative machine count means unlimited; the name is trimmed.
      {{"--name", "  Eval  ", "--type", "trial", "--machines", "-3", "--days", "14"},
       R"("name":"Eval","type":"TRIAL","maxMachines":null,"durationDays":14})",
       "✓ Created policy Eval for Gadget  Trial · unlimited machines · 14 days\n" + hint +
           "\"Eval\" --product \"Gadget\"\n"},
      // Defaults: subscription, 2 machines, 365 days.
      {{"--name", "Pro", "--product", "gadget"},
       R"("name":"Pro","type":"SUBSCRIPTION","maxMachines":2,"durationDays":365})",
       "✓ Created policy Pro for Gadget  Subscription · 2 machines · 365 days\n" + hint +
           "\"Pro\" --product \"Gadget\"\n"},
      {{"--name", "Empty type", "--type", "", "--machines=1", "--days=30"},
       R"("name":"Empty type","type":"SUBSCRIPTION","maxMachines":1,"durationDays":30})",
       "✓ Created policy Empty type for Gadget  Subscription · 1 machine · 30 days\n" + hint +
           "\"Empty type\" --product \"Gadget\"\n"},
  };
  for (const auto& c : cases) {
    server->ClearRequests();
    std::vector<std::string> args{"policies", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args, token);
    // c.flags[1] is the policy name, used to label failures.
    EXPECT_EQ(r.status, 0) << c.flags[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out);
    auto w = writes();
    ASSERT_EQ(w.size(), 1u) << c.flags[1];
    EXPECT_EQ(w[0].path, "/api/v1/policies");
    // productId always comes first, followed by the case's members in a fixed order.
    EXPECT_EQ(w[0].body, "{\"productId\":\"" + productId + "\"," + c.body);
  }

  auto r = run({"policies", "create", "--name", "Json", "--json", "--type", "trial"}, token);
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["type"].AsString().value_or(""), "TRIAL");
  // With only --type trial given, the duration still takes the 365-day default.
  EXPECT_EQ(doc->Root()["durationDays"].AsInt64().value_or(0), 365);
  EXPECT_EQ(doc->Root()["productId"].AsString().value_or(""), productId);
}

TEST_F(ProductsE2E, PolicyCreationRefusals) {
  // "one" has a single product, so it can be chosen without --product. "two" has two, so --product
  // is needed.
  const std::string one = orgWith({"Gadget"});
  const std::string two = orgWith({"Gadget", "Gizmo"});
  struct Case {
    std::string name;
    std::string token;
    std::vector<std::string> flags;
    std::string err;
  };
  // RunProgram gives no terminal, so no form can ask for a missing name. Zero or negative days are
  // refused for trial and subscription before anything is sent.
  const Case cases[] = {
      {"no name in a script", one, {}, "✗ --name is required when not running in a terminal\n"},
      {"trial with no days",
       one,
       {"--name", "T", "--type", "trial", "--days", "0"},
       "✗ --days is required for subscription and trial policies\n"},
      {"subscription with negative days",
       one,
       {"--name", "S", "--days", "-5"},
       "✗ --days is required for subscription and trial policies\n"},
      {"several products, none named",
       two,
       {"--name", "Pro"},
       "✗ Which product? Pass --product with its name or id\n"},
      {"no products",
       freshOrg(),
       {"--name", "Pro"},
       "✗ You have no products yet. Create one with `tallybrook products create`\n"},
      {"unknown product",
       two,
       {"--name", "Pro", "--product", "Widget"},
       "✗ No product matches \"Widget\". List them with `tallybrook products`\n"},
  };
  for (const auto& c : cases) {
    server->ClearRequests();
    std::vector<std::string> args{"policies", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = run(args, c.token);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // Every refusal happens before any request that would change data.
    EXPECT_TRUE(writes().empty()) << c.name;
  }

  // An unknown type is sent upper-cased and the service decides.
  server->ClearRequests();
  // Unlike the refusals above, this one is decided by the service after the POST was sent.
  auto r = run({"policies", "create", "--name", "X", "--type", "weekly"}, one);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unknown policy type \"WEEKLY\""), std::string::npos) << r.err;
  auto w = writes();
  ASSERT_EQ(w.size(), 1u);
  // The type arrives upper-cased even though the service then refuses it.
  EXPECT_NE(w[0].body.find("\"type\":\"WEEKLY\""), std::string::npos) << w[0].body;
}

TEST_F(ProductsE2E, HelpShowsUsageFlagsAndExamples) {
  auto r = run({"policies", "create", "--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Create a policy: type, machine limit and duration"), std::string::npos);
  EXPECT_NE(r.out.find("  tallybrook policies create                                   (asks)\n"
                       "  tallybrook policies create --product \"Acme Editor\" --name Pro --type "
                       "subscription --machines 2 --days 365\n"
                       "  tallybrook policies create --product \"Acme Editor\" --name Lifetime "
                       "--type perpetual --machines 0\n"),
            std::string::npos)
      << r.out;
  // The flag help must show each default and explain that 0 means unlimited machines.
  for (const std::string flag :
       {"--type string", "subscription, perpetual or trial (default \"subscription\")",
        "machines per license (0 = unlimited) (default 2)",
        "duration in days (subscription and trial) (default 365)", "policy name, e.g. Pro"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag << "\n" << r.out;
  }

  r = run({"products", "create", "--help"});
  EXPECT_NE(r.out.find("  tallybrook products create \"Acme Editor\" --description \"Desktop "
                       "editor\"\n"),
            std::string::npos)
      << r.out;
  // The usage line marks the name as optional.
  EXPECT_NE(r.out.find("create [name]"), std::string::npos) << r.out;

  r = run({"policies", "--help"});
  EXPECT_NE(r.out.find("only this product's policies (name, code or id)"), std::string::npos);
  EXPECT_NE(r.out.find("policy"), std::string::npos);  // the alias
  r = run({"policies", "list", "--help"});
  // The help for list must not offer --product, which only the group command accepts.
  EXPECT_EQ(r.out.find("--product"), std::string::npos) << r.out;
}

// ---- the policy form on a terminal ----

TEST_F(ProductsE2E, PolicyFormWithPerpetualSkipsTheDurationPage) {
  const std::string token = orgWith({"Gadget", "Gizmo"});
  // The form runs on a pseudo-terminal with a short PATH. It then asks for name, type and machines
  // in turn.
  PtyProcess pty(TALLYBROOK_BIN, {"policies", "create", "--product", "Gizmo", "--type", "trial"},
                 {{"TALLYBROOK_TOKEN", token},
                  {"TALLYBROOK_SERVER", server->URL()},
                  {"TERM", "xterm-256color"},
                  {"PATH", "/usr/bin:/bin"}});
  ASSERT_TRUE(pty.WaitFor("New policy for Gizmo")) << pty.Text();
  // Waits for the form's intro text before typing, so that keys are not sent too early.
  ASSERT_TRUE(pty.WaitFor("A policy sets the terms every license issued under it gets."));
  // Enter accepts the name already filled in.
  pty.Write("\r");  // keep the name Pro
  // The type page is showing once the Perpetual choice's "never expires" terms are on screen.
  ASSERT_TRUE(pty.WaitFor("never expires")) << pty.Text();
  // "\x1b[B" is the terminal's down-arrow sequence; Enter then picks the highlighted type.
  pty.Write("\x1b[B\r");  // from Subscription (preselected) down to Perpetual
  // The machines page, whose hint explains 0.
  ASSERT_TRUE(pty.WaitFor("0 = unlimited")) << pty.Text();
  pty.Write("\r");  // 2 machines
  // Wait() returns the exit status once the program has ended.
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  const std::string text = pty.Text();
  // No duration prompt ever appeared after Perpetual was chosen.
  EXPECT_EQ(text.find("Duration in days"), std::string::npos) << text;
  EXPECT_NE(text.find("✓ Created policy Pro for Gizmo  Perpetual · 2 machines · never expires"),
            std::string::npos)
      << text;
  auto w = writes();
  ASSERT_EQ(w.size(), 1u);
  // The form sends the same body shape as the flags do, with no duration for a perpetual policy.
  EXPECT_NE(
      w[0].body.find(R"("name":"Pro","type":"PERPETUAL","maxMachines":2,"durationDays":null)"),
      std::string::npos)
      << w[0].body;
}

}  // namespace
}  // namespace tallybrook
