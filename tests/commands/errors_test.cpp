// What the commands say when something goes wrong, run in-process against the fake transport:
// the parser's words, failed and slow requests, answers that cannot be used, references that
// fit several accounts, an unusable environment token and output that cannot be written.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "api/transport.h"
#include "base/env.h"
#include "base/quote.h"
#include "config/config.h"
#include "support/cli.h"
#include "support/fake_transport.h"
#include "support/process.h"
#include "term/color.h"

namespace tallybrook::commands {
namespace {

using testing::FakeAPI;
using testing::FakeTransport;
using testing::InProcess;
using testing::TempDir;

// The single product p1, "Gadget", that SetUp serves on GET /products, so commands given
// "--product Gadget" resolve to p1 and product names show as Gadget.
const char* kProducts =
    R"([{"id":"p1","name":"Gadget","code":"GADGET","createdAt":"2025-01-01T00:00:00Z"}])";
// The single policy pl1 under p1, named "Pro", that SetUp serves on GET /policies; "--policy Pro"
// and "--policy pl1" both find it.
const char* kPolicies = R"([{"id":"pl1","productId":"p1","name":"Pro","type":"SUBSCRIPTION",
    "maxMachines":2,"durationDays":365,"createdAt":"2025-01-01T00:00:00Z"}])";
// The one licence every command sees, served as a list and by its id; tests refer to it by the key
// prefix "F1RT", and the licence table is expected to print its key masked as F1RT-XXXX-XXXX-XXXX.
const char* kLicense = R"({"id":"0b8d5e2b-8f6d-460b-a196-9343d44b27a9","productId":"p1",
    "policyId":"pl1","key":"F1RT-D3YE-GWUY-POH7","status":"ACTIVE",
    "customerEmail":"ana@x.test","customerName":"Ana","createdAt":"2025-01-01T00:00:00Z"})";
// Error body given to the side requests that FailedSideRequestsAreNamedOnStandardError answers
// with HTTP 503.
const char* kDown = R"({"detail":"db down"})";
// Text the CLI is expected to print for an HTTP 503; the side-request warnings end with ": "
// followed by this text.
const char* kTrouble =
    "Tallybrook is having trouble (HTTP 503). A service may be down; license validation keeps "
    "working.";

// Each test gets a new fake transport with the canned answers below; run() starts the CLI
// in-process against it and keeps the exit code in status.
class CommandErrors : public ::testing::Test {
 protected:
  // Fixes the term profile before any command draws, then registers one answer per method and
  // path; FailedSideRequestsAreNamedOnStandardError calls this again per case to put every answer
  // back to success.
  void SetUp() override {
    term::SetProfile(term::Profile::Ascii);
    // A new transport each time, so requests and answers left over from an earlier SetUp call are
    // dropped; tests change an answer by calling Handle again for the same method and path.
    api = std::make_shared<FakeTransport>();
    api->Handle("GET", "/products", 200, kProducts);
    api->Handle("GET", "/policies", 200, kPolicies);
    // The list endpoint answers a JSON array holding the one licence, built by wrapping kLicense
    // in brackets.
    api->Handle("GET", "/licenses", 200, std::string("[") + kLicense + "]");
    api->Handle("GET", "/licenses/0b8d5e2b-8f6d-460b-a196-9343d44b27a9", 200, kLicense);
    api->Handle("GET", "/activations", 200, "[]");
    api->Handle("GET", "/activations/log", 200, "[]");
    api->Handle("GET", "/api-keys", 200, "[]");
    api->Handle("POST", "/licenses", 201, kLicense);
    // Echoes the posted body back with an id and createdAt spliced in at position 1, right after
    // the opening brace: a body {"name":"Pro"} comes back as
    // {"id":"pl2","createdAt":"2025-01-01T00:00:00Z","name":"Pro"}, so the test sees the fields it
    // sent.
    api->Handle("POST", "/policies", [](const api::Request& r) {
      std::string body = r.body.value_or("{}");
      body.insert(1, R"("id":"pl2","createdAt":"2025-01-01T00:00:00Z",)");
      return base::Result<api::Response>(api::Response{201, body});
    });
  }

  // Runs the command without a terminal, signed in with an environment token.
  std::unique_ptr<InProcess> run(const std::vector<std::string>& args,
                                 std::map<std::string, std::string> env = {
                                     {"TALLYBROOK_TOKEN", "tok"}}) {
    // The environment is moved into the process; with the default it holds only TALLYBROOK_TOKEN.
    auto p = std::make_unique<InProcess>(std::move(env));
    // Every client the command builds talks to this fixture's fake transport, which records each
    // request for posted() and Requests().
    p->ctx.clientFactory = testing::FakeClients(api);
    // The exit code is stored on the fixture and the process is returned, so the caller can read
    // both the code and the captured out and err streams.
    status = p->Run(args);
    return p;
  }

  // Lists every request other than a GET as "METHOD path body", with an empty body when none was
  // sent; these are the changes a command made.
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    for (const auto& r : api->Requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.path + " " + r.body.value_or(""));
    }
    return out;
  }

  // Shared with the clients handed out by FakeClients, so answers registered here after a run
  // still apply to the next run.
  FakeAPI api;
  // Stays -1 until run() records an exit code.
  int status = -1;
};

// An "=" with nothing after it gives the flag the empty string and does not take the next word as
// its value: --search= lists every licence, --name= leaves customerName out of the issue body, and
// --type= still posts a complete policy.
TEST_F(CommandErrors, EmptyFlagValueIsTheEmptyTextAndTakesNothingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string out;     // the start of standard output
    std::string posted;  // the one change sent; empty: none
  };
  // Each case names its expected output prefix and at most one posted change.
  const Case cases[] = {
      {{"licenses", "--search=", "--json"}, "[\n  {\n    \"id\": \"0b8d5e2b", ""},
      {{"licenses", "-s=", "--json"}, "[\n  {\n    \"id\": \"0b8d5e2b", ""},
      {{"licenses", "issue", "--policy", "Pro", "--name=", "--email", "e@x.test", "--json"},
       "{",
       R"(POST /licenses {"policyId":"pl1","customerEmail":"e@x.test"})"},
      {{"policies", "create", "--product", "Gadget", "--name", "Pro", "--type=", "--json"},
       "{",
       R"(POST /policies {"productId":"p1","name":"Pro","type":"SUBSCRIPTION","maxMachines":2,"durationDays":365})"},
  };
  for (const auto& c : cases) {
    // args[1] is the flag for the list cases and the subcommand for the others, enough to tell the
    // cases apart in a failure.
    SCOPED_TRACE(c.args[1]);
    // Requests build up across runs on the shared transport; clearing them first leaves posted()
    // with this case's changes only.
    api->ClearRequests();
    auto p = run(c.args);
    EXPECT_EQ(status, 0) << p->err.str();
    // rfind(prefix, 0) == 0 is true only when standard output starts with the expected text.
    EXPECT_EQ(p->out.str().rfind(c.out, 0), 0u) << p->out.str();
    const auto sent = posted();
    // An empty expected change means nothing but GET requests may have been sent.
    if (c.posted.empty()) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], c.posted);
    }
  }
}

// Every parser error exits 1 with exactly one ✗ line on standard error and nothing on standard
// output; a short flag is named by its long form (-s is reported as --search), repeats are
// counted, and whole numbers reject letters, fractions and the empty string.
TEST_F(CommandErrors, ParserMessagesAreThePrograms) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"licenses", "--search"}, "✗ Flag needs a value: --search\n"},
      {{"licenses", "-s"}, "✗ Flag needs a value: --search\n"},
      {{"licenses", "--account"}, "✗ Flag needs a value: --account\n"},
      {{"licenses", "--search", "a", "--search", "b"}, "✗ --search given twice\n"},
      {{"licenses", "--server", "a", "--server", "b", "--server", "c"},
       "✗ --server given 3 times\n"},
      {{"policies", "create", "--machines", "abc"},
       "✗ --machines must be a whole number (got \"abc\")\n"},
      {{"policies", "create", "--days", "1.5"}, "✗ --days must be a whole number (got \"1.5\")\n"},
      {{"policies", "create", "--machines="}, "✗ --machines must be a whole number (got \"\")\n"},
      {{"licenses", "--reveal=maybe"},
       "✗ --reveal is a switch: give it alone, or as --reveal=false (got \"maybe\")\n"},
      {{"licenses", "show", "a", "b"}, "✗ Accepts at most 1 arg(s), received 2\n"},
      {{"licenses", "--bogus"}, "✗ Unknown flag: --bogus\n"},
      // A word after an unknown flag on a group is that flag's value, not a command.
      {{"licenses", "--staus", "active"}, "✗ Unknown flag: --staus. Did you mean --status?\n"},
      {{"licenses", "list", "--staus", "active"},
       "✗ Unknown flag: --staus. Did you mean --status?\n"},
      {{"products", "--bogus", "x"}, "✗ Unknown flag: --bogus\n"},
      {{"keys", "--bogus", "x"}, "✗ Unknown flag: --bogus\n"},
      {{"keys", "--jsn", "x"}, "✗ Unknown flag: --jsn. Did you mean --json?\n"},
      {{"licenses", "--status", "bogus"},
       "✗ --status must be active, suspended, revoked or expired (got \"bogus\")\n"},
      {{"licenses", "list", "--status", "Cancelled"},
       "✗ --status must be active, suspended, revoked or expired (got \"Cancelled\")\n"},
  };
  // No requests are cleared in this loop, so the check after it covers every case at once.
  for (const auto& c : cases) {
    auto p = run(c.args);
    EXPECT_EQ(status, 1) << c.err;
    EXPECT_EQ(p->err.str(), c.err);
    EXPECT_EQ(p->out.str(), "");
  }
  // The transport recorded nothing across all the cases above, so each error was raised before any
  // request went out.
  EXPECT_TRUE(api->Requests().empty()) << "nothing runs after a parser error";

  // Whole numbers that are fine reach the request.
  auto p = run({"policies", "create", "--product", "Gadget", "--name", "Pro", "--machines", "+3",
                "--days", "-1", "--type", "perpetual"});
  // "+3" and "-1" both parse as whole numbers; the sign on +3 is accepted and the body carries 3.
  EXPECT_EQ(status, 0) << p->err.str();
  ASSERT_EQ(posted().size(), 1u);
  // Only maxMachines is checked; the posted line is "POST /policies" followed by the JSON body.
  EXPECT_NE(posted()[0].find(R"("maxMachines":3)"), std::string::npos) << posted()[0];
}

// A mistyped subcommand exits 1, naming the word and the full command path; a suggestion is added
// only when a command is close, so "nope" gets none, and the alias "lic" is reported under its
// full name, licenses.
TEST_F(CommandErrors, UnknownSubcommandOfAGroupFailsWithASuggestion) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"licenses", "revok", "F1RT"},
       "✗ Unknown command \"revok\" for \"tallybrook licenses\". Did you mean revoke?\n"},
      {{"lic", "shwo"},
       "✗ Unknown command \"shwo\" for \"tallybrook licenses\". Did you mean show?\n"},
      {{"keys", "lsit"},
       "✗ Unknown command \"lsit\" for \"tallybrook keys\". Did you mean list?\n"},
      {{"policies", "creat", "--name", "x"},
       "✗ Unknown command \"creat\" for \"tallybrook policies\". Did you mean create?\n"},
      {{"licence"}, "✗ Unknown command \"licence\" for \"tallybrook\". Did you mean licenses?\n"},
      {{"who"}, "✗ Unknown command \"who\" for \"tallybrook\". Did you mean whoami?\n"},
      {{"nope"}, "✗ Unknown command \"nope\" for \"tallybrook\"\n"},  // not "open"
      {{"products", "frobnicate"},
       "✗ Unknown command \"frobnicate\" for \"tallybrook products\"\n"},
      {{"completion", "nushell"}, "✗ Unknown command \"nushell\" for \"tallybrook completion\"\n"},
  };
  // Each case must fail the same way: exit 1, the exact message, empty standard output.
  for (const auto& c : cases) {
    auto p = run(c.args);
    EXPECT_EQ(status, 1) << c.err;
    EXPECT_EQ(p->err.str(), c.err);
    EXPECT_EQ(p->out.str(), "");
  }
  // What the user typed comes back on one short line.
  auto typed = run({"licenses", std::string(5000, 'x') + "\n"});
  // The echo is capped at kMaxEcho characters including the ellipsis: kMaxEcho - 1 x's plus "…",
  // and the trailing newline never appears.
  EXPECT_EQ(typed->err.str(), "✗ Unknown command \"" + std::string(base::kMaxEcho - 1, 'x') +
                                  "…\" for \"tallybrook licenses\"\n");
  typed = run({"licenses", "--" + std::string(5000, 'y')});
  // Here the leading "--" counts toward the cap, so 2 dashes, kMaxEcho - 3 y's and "…" again make
  // kMaxEcho characters.
  EXPECT_EQ(typed->err.str(), "✗ Unknown flag: --" + std::string(base::kMaxEcho - 3, 'y') + "…\n");
  // Requests are not cleared in this test, so this covers the long inputs as well as the cases
  // above.
  EXPECT_TRUE(api->Requests().empty()) << "a mistyped command runs nothing";

  // Leaf commands still ignore extra words.
  auto p = run({"licenses", "list", "extra", "words"});
  // Extra words after a leaf command do not stop it; the listed licence is shown with its key
  // masked after the first group.
  EXPECT_EQ(status, 0) << p->err.str();
  EXPECT_NE(p->out.str().find("F1RT-XXXX-XXXX-XXXX"), std::string::npos);
}

// A sign-in answer counts as unreadable when it lacks a token, lacks a user, has a user without an
// email or an empty email, or is empty; login and signup then exit 1 and the config file holds no
// account.
TEST_F(CommandErrors, SignInAnswerWithoutAUserIsUnreadableAndSavesNothing) {
  const std::string unreadable =
      "✗ Tallybrook sent a response this CLI cannot read (is https://api.fake.test the API?)\n";
  const std::string bodies[] = {
      R"({"token":"abc"})",
      R"({"token":"abc","user":{}})",
      R"({"token":"abc","user":{"email":""}})",
      R"({"user":{"email":"ann@x.test","tenantName":"Acme"}})",
      "",
  };
  // The answer for the command's auth path is replaced for each body before the run.
  for (const char* command : {"login", "signup"}) {
    for (const auto& body : bodies) {
      SCOPED_TRACE(std::string(command) + " " + body);
      api->Handle("POST", std::string("/auth/") + command, 200, body);
      // A new temporary directory per case, so the config read back afterwards holds only what
      // this run could have written.
      TempDir dir;
      const std::string path = dir.File("config.json");
      // Built directly rather than through run(): there is no TALLYBROOK_TOKEN here, and the
      // config path and the server that appears in the expected message must both be set.
      auto p = std::make_unique<InProcess>(std::map<std::string, std::string>{
          {"TALLYBROOK_CONFIG", path}, {"TALLYBROOK_SERVER", "https://api.fake.test"}});
      p->ctx.clientFactory = testing::FakeClients(api);
      // --password-stdin reads the password from this input stream.
      p->in.str("long-enough-password\n");
      std::vector<std::string> args{command, "--email", "ann@x.test", "--password-stdin"};
      // signup is also given --company, so both commands reach their request.
      if (std::string(command) == "signup") args.insert(args.end(), {"--company", "Acme"});
      EXPECT_EQ(p->Run(args), 1);
      EXPECT_EQ(p->err.str(), unreadable);
      EXPECT_EQ(p->out.str(), "");
      // The config is read back from the same path; Load must succeed and the account list must be
      // empty.
      base::MapEnv env({{"TALLYBROOK_CONFIG", path}});
      auto cfg = config::Load(env);
      ASSERT_TRUE(cfg.ok());
      EXPECT_TRUE(cfg->Accounts.empty()) << "nothing saved";
    }
  }
}

// A timed-out request that changes something warns that the change may already have been made and
// points to `tallybrook licenses`; a timed-out read (GET /api-keys for keys) only suggests
// checking the connection.
TEST_F(CommandErrors, TimeOutSaysAChangeMayHaveBeenMade) {
  // This handler never answers; it returns the transport's timeout result for the request.
  auto slow = [](const api::Request& r) -> base::Result<api::Response> { return api::TimedOut(r); };
  api->Handle("POST", "/licenses", slow);
  // Revoke posts to the licence's id, so "F1RT" is first resolved through GET /licenses, which
  // still answers normally.
  api->Handle("POST", "/licenses/0b8d5e2b-8f6d-460b-a196-9343d44b27a9/revoke", slow);
  api->Handle("GET", "/api-keys", slow);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"licenses", "issue", "--policy", "Pro", "--email", "e@x.test"},
       "✗ Tallybrook did not answer within 15 s. The change may have been made: check with "
       "`tallybrook licenses` before you try again.\n"},
      {{"licenses", "revoke", "F1RT", "--yes"},
       "✗ Tallybrook did not answer within 15 s. The change may have been made: check with "
       "`tallybrook licenses` before you try again.\n"},
      {{"keys"},
       "✗ Tallybrook did not answer within 15 s. Check your connection, or try again in a "
       "moment.\n"},
  };
  // Each case must exit 1 with the message chosen for its kind of request.
  for (const auto& c : cases) {
    auto p = run(c.args);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(p->err.str(), c.err);
  }
}

// Side requests answered with 503 do not fail the command: it exits 0, prints one "!" line naming
// every missing part joined with "and", and still shows its output with "unknown", no names or
// null in place of the missing data.
TEST_F(CommandErrors, FailedSideRequestsAreNamedOnStandardError) {
  struct Case {
    std::string name;
    std::vector<std::string> failing;  // GET paths answered 503
    std::vector<std::string> args;
    std::string warning;  // the one "!" line; empty: none
    std::vector<std::string> shown;
  };
  // For example "! Could not load machines" + down is "! Could not load machines: Tallybrook is
  // having trouble (HTTP 503). …" followed by a newline.
  const std::string down = std::string(": ") + kTrouble + "\n";
  const Case cases[] = {
      {"show without machines",
       {"/activations"},
       {"licenses", "show", "F1RT"},
       "! Could not load machines" + down,
       {"Machines  unknown"}},
      {"show without machines and checks",
       {"/activations", "/activations/log"},
       {"licenses", "show", "F1RT"},
       "! Could not load machines and recent checks" + down,
       {"Machines  unknown", "Product   Gadget › Pro"}},
      {"show without names",
       {"/products", "/policies"},
       {"licenses", "show", "0b8d5e2b-8f6d-460b-a196-9343d44b27a9"},
       "! Could not load product names and policy names" + down,
       {"Machines  0 active"}},
      {"show with everything", {}, {"licenses", "show", "F1RT"}, "", {"Machines  0 active"}},
      {"list without names",
       {"/products", "/policies"},
       {"licenses"},
       "! Could not load product names and policy names" + down,
       {"F1RT-XXXX-XXXX-XXXX"}},
      {"list with names", {}, {"licenses"}, "", {"Gadget › Pro"}},
      {"issue without names",
       {"/products"},
       {"licenses", "issue", "--policy", "pl1", "--email", "e@x.test"},
       "! Could not load product names" + down,
       {"Issued a Pro license to ana@x.test"}},
      {"products without counts",
       {"/policies", "/licenses"},
       {"products"},
       "! Could not load policy counts and license counts" + down,
       {"GADGET   unknown    unknown"}},
      {"products with counts", {}, {"products"}, "", {"1 of 1"}},
      {"policies without names",
       {"/products"},
       {"policies"},
       "! Could not load product names" + down,
       {"Pro"}},
      {"show --json says what is null",
       {"/activations"},
       {"licenses", "show", "F1RT", "--json"},
       "! Could not load machines" + down,
       {"\"machines\": null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling SetUp again makes a new transport with every answer back to success, so a 503 from
    // the previous case does not carry over.
    SetUp();
    // The paths named by the case answer 503 with kDown; all other paths keep their SetUp answers.
    for (const auto& path : c.failing) api->Handle("GET", path, 503, kDown);
    auto p = run(c.args);
    // Exit 0 even with a warning, because only side data is missing.
    EXPECT_EQ(status, 0) << p->err.str();
    // Standard error must equal the one warning line, or be empty when nothing failed.
    EXPECT_EQ(p->err.str(), c.warning);
    for (const auto& s : c.shown) {
      EXPECT_NE(p->out.str().find(s), std::string::npos) << s << "\n" << p->out.str();
    }
  }
}

// Names from the service are shown in text with their controls made visible, and kept exact
// in JSON.
TEST_F(CommandErrors, BidiControlsAreCleanedInTextAndExactInJSON) {
  api->Handle("GET", "/licenses", 200,
              R"([{"id":"l1","productId":"p1","policyId":"pl1","key":"F1RT-D3YE-GWUY-POH7",
                  "status":"ACTIVE","customerEmail":"eve@x.test",
                  "customerName":"Eve \u202Egnp.exe","createdAt":"2025-01-01T00:00:00Z"}])");
  auto text = run({"licenses"});
  EXPECT_EQ(status, 0);
  // In the text table the control is replaced by the bytes EF BF BD (U+FFFD, the replacement
  // character) …
  EXPECT_NE(text->out.str().find("Eve \xEF\xBF\xBDgnp.exe"), std::string::npos) << text->out.str();
  // … and its own UTF-8 bytes, E2 80 AE, appear nowhere in the text output.
  EXPECT_EQ(text->out.str().find("\xE2\x80\xAE"), std::string::npos);
  // The JSON output keeps the name exactly as received, control included.
  auto json = run({"licenses", "--json"});
  EXPECT_NE(json->out.str().find("\"customerName\": \"Eve \xE2\x80\xAEgnp.exe\""),
            std::string::npos)
      << json->out.str();
}

// A list is written out as it arrives but shown only once it has arrived whole: a list that
// breaks off after some licences leaves standard output empty, for the table and JSON alike.
TEST_F(CommandErrors, AListThatBreaksOffShowsNothing) {
  // A licence without customerName, repeated to build the broken lists below.
  const std::string licence =
      R"({"id":"l1","productId":"p1","policyId":"pl1","key":"F1RT-D3YE-GWUY-POH7",
          "status":"ACTIVE","customerEmail":"eve@x.test","createdAt":"2025-01-01T00:00:00Z"})";
  // The first body breaks off partway through a third object; the second is complete JSON whose
  // last item has a number for its id. Both must be rejected as a whole.
  for (const std::string& body :
       {"[" + licence + "," + licence + ",{\"id\":", "[" + licence + ",{\"id\":7}]"}) {
    SCOPED_TRACE(body);
    api->Handle("GET", "/licenses", 200, body);
    // The JSON and the table output must both leave standard output empty and exit 1.
    for (const auto& args :
         {std::vector<std::string>{"licenses", "--json"}, std::vector<std::string>{"licenses"}}) {
      auto p = run(args);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(p->out.str(), "");
      EXPECT_NE(p->err.str().find("Tallybrook sent a response this CLI cannot read"),
                std::string::npos)
          << p->err.str();
    }
  }
}

// Two saved accounts of one organization, and one e-mail address on two servers.
class AccountReferences : public CommandErrors {
 protected:
  void SetUp() override {
    CommandErrors::SetUp();
    path = dir.File("config.json");
    base::MapEnv env({{"TALLYBROOK_CONFIG", path}});
    auto cfg = config::Load(env);
    ASSERT_TRUE(cfg.ok());
    // Builds an account with a placeholder token and upserts it into the loaded config.
    auto add = [&](std::string email, std::string org, std::string server) {
      config::Account a;
      a.Server = std::move(server);
      a.Email = std::move(email);
      a.OrgName = std::move(org);
      a.Token = "t";
      cfg->Upsert(a);
    };
    add("ann@acme.test", "Acme Tools", "https://api.fake.test");
    add("bob@acme.test", "Acme Tools", "https://api.fake.test");
    add("cy@solo.test", "Solo", "https://api.fake.test");
    // Same email as the line above but another server; the tests expect both accounts to be kept.
    add("cy@solo.test", "Solo Staging", "http://localhost:8787");
    ASSERT_TRUE(cfg->Save().ok());
    // The saved file exactly as written, to compare after each failing command.
    before = testing::ReadFile(path);
  }

  TempDir dir;
  std::string path;
  std::string before;
};

// A reference that fits several saved accounts exits 1, lists them and changes neither the config
// file nor the network; an organization name asks for the email, and an email asks for the "email
// @ host" form.
TEST_F(AccountReferences, AReferenceFittingSeveralAccountsNamesThem) {
  const std::string byOrg =
      "\"Acme Tools\" matches 2 saved accounts: ann@acme.test, bob@acme.test. Pass the email of "
      "the one you mean\n";
  // Accounts that share an email are listed as "email @ host", without the URL scheme.
  const std::string byEmail =
      "\"cy@solo.test\" matches 2 saved accounts: cy@solo.test @ api.fake.test, cy@solo.test @ "
      "localhost:8787. Pass one of these instead\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"licenses", "--account", "Acme Tools"}, "✗ " + byOrg},
      {{"logout", "acme tools"}, "✗ \"acme tools\"" + byOrg.substr(12)},
      {{"logout", "--account", "Acme Tools"}, "✗ " + byOrg},
      {{"switch", "Acme Tools"}, "✗ " + byOrg},
      {{"switch", "cy@solo.test"}, "✗ " + byEmail},
  };
  for (const auto& c : cases) {
    // Only the config path is set, so the accounts come from the file written in SetUp.
    auto p = run(c.args, {{"TALLYBROOK_CONFIG", path}});
    EXPECT_EQ(status, 1) << c.args[0];
    EXPECT_EQ(p->err.str(), c.err);
    // The config file is byte for byte what SetUp wrote.
    EXPECT_EQ(testing::ReadFile(path), before) << "nothing changed";
  }
  // No ambiguous reference reached the service.
  EXPECT_TRUE(api->Requests().empty());

  // A reference that names one account still acts on it.
  auto p = run({"switch", "cy@solo.test @ localhost:8787"}, {{"TALLYBROOK_CONFIG", path}});
  EXPECT_EQ(status, 0) << p->err.str();
  // A unique email acts on that account and reports its organization.
  p = run({"logout", "bob@acme.test"}, {{"TALLYBROOK_CONFIG", path}});
  EXPECT_EQ(status, 0) << p->err.str();
  EXPECT_NE(p->out.str().find("Signed out of Acme Tools (bob@acme.test)"), std::string::npos);
}

// TALLYBROOK_TOKEN is named in both failures: a token holding control characters is refused before
// sending, and a token the service answers with 401 is blamed on the variable; a refused login is
// not.
TEST_F(CommandErrors, EnvironmentTokenProblemsNameTheVariable) {
  const std::string control =
      "✗ TALLYBROOK_TOKEN holds a line break or another control character. Set it to the token "
      "alone\n";
  // "ab\x01" "c" is split so the hex escape ends after 01; written as one literal, \x01c would be
  // read as a single byte. The tokens hold LF, CRLF, 0x01, a tab and DEL.
  for (std::string token : {"abc\n", "abc\r\n",
                            "ab\x01"
                            "c",
                            "a\tb", "abc\x7f"}) {
    auto p = run({"licenses"}, {{"TALLYBROOK_TOKEN", token}});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(p->err.str(), control);
  }
  // No request is recorded, so none of these tokens was sent.
  EXPECT_TRUE(api->Requests().empty()) << "such a token is never sent";

  // Both endpoints answer 401, so licenses and whoami each meet a refused token.
  api->Handle("GET", "/licenses", 401, R"({"detail":"token revoked"})");
  api->Handle("GET", "/auth/me", 401, "");
  const std::string refused =
      "✗ Tallybrook refused the token in TALLYBROOK_TOKEN: it may have expired or been revoked. "
      "Set a current token, or unset TALLYBROOK_TOKEN to use your saved accounts\n";
  for (const char* command : {"licenses", "whoami"}) {
    auto p = run({command});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(p->err.str(), refused);
  }

  // A refused sign-in is not the variable's fault.
  api->Handle("POST", "/auth/login", 401, "");
  // The config lives in a temporary directory, so this login cannot touch the accounts of another
  // run.
  TempDir dir;
  // The token variable is set here on purpose: the login's 401 must still be reported as a wrong
  // password, not as a bad token.
  auto p = std::make_unique<InProcess>(
      std::map<std::string, std::string>{{"TALLYBROOK_TOKEN", "tok"},
                                         {"TALLYBROOK_CONFIG", dir.File("config.json")},
                                         {"TALLYBROOK_SERVER", "https://api.fake.test"}});
  p->ctx.clientFactory = testing::FakeClients(api);
  // The password arrives on standard input because of --password-stdin.
  p->in.str("pw\n");
  EXPECT_EQ(p->Run({"login", "--email", "a@x.test", "--password-stdin"}), 1);
  EXPECT_EQ(p->err.str(), "✗ Wrong email or password.\n");
}

// Standard output that takes no bytes: a full disk.
class FullBuffer : public std::streambuf {
 protected:
  // Every put fails: overflow returns eof for each single character, xsputn takes 0 bytes and sync
  // reports failure, so the stream's state goes bad on the first write.
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int sync() override { return -1; }
};

// Each command, including those that need no request, exits 1 with one error line when standard
// output takes nothing.
TEST_F(CommandErrors, OutputThatCannotBeWrittenFails) {
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"--version"},
      {"completion", "bash"},
      {"help", "licenses"},
      {"licenses"},
      {"licenses", "--json"},
      {"keys"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    // A new buffer and stream for each command, so a bad state from one run cannot carry into the
    // next.
    FullBuffer full;
    std::ostream out(&full);
    InProcess p(std::map<std::string, std::string>{{"TALLYBROOK_TOKEN", "tok"}});
    p.ctx.clientFactory = testing::FakeClients(api);
    // Only standard output is replaced; err stays the process's string stream, so the message can
    // be read.
    p.ctx.io.out = &out;
    EXPECT_EQ(p.Run(args), 1);
    EXPECT_EQ(p.err.str(), "✗ Could not write the output: standard output is full or closed\n");
  }
}

}  // namespace
}  // namespace tallybrook::commands
