// The API key commands, run as the built binary against the dev server.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"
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

// Each line with the blanks at its end removed.
std::string trimLines(const std::string& text) {
  // Removes spaces, but not tabs, from the end of each line, because the tables pad their columns.
  // A line break is kept only where the text had one. For example, "a \nb" becomes "a\nb" and "a
  // \n" becomes "a\n".
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    if (nl < text.size()) out += "\n";
    start = nl + 1;
  }
  return out;
}

class KeysE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = &testing::SharedDevServer();
    // The default organization of the dev server, whose three demo keys the list test expects.
    demoToken = new std::string(server->Token());
  }
  static void TearDownTestSuite() {
    delete demoToken;
    server = nullptr;
  }
  // Clears the shared log, so writes() sees only the requests this test made.
  void SetUp() override { server->ClearRequests(); }

  // The function-local counter gives each call its own organization name and owner e-mail within
  // one run. On failure it returns "", and run() treats an empty token as the demo token.
  static std::string freshOrg() {
    static int n = 0;
    ++n;
    auto answer = api::Client::New(server->URL(), "")
                      .Signup("Keys Co " + std::to_string(n),
                              "owner" + std::to_string(n) + "@keys.test", "a-long-password");
    EXPECT_TRUE(answer.ok()) << answer.error().Text();
    server->ClearRequests();  // the sign-up is not what a test checks
    return answer.ok() ? answer->Token : "";
  }

  // Creates a key straight through the server, not through the binary, so the setup adds no
  // request from the program under test. A body that fails to decode is reported, and a
  // default-constructed key is returned.
  static api::APIKey createKey(const std::string& token, const std::string& name) {
    api::APIKey k;
    const std::string body =
        server->Call("POST", "/api-keys", "{\"name\":\"" + name + "\"}", token);
    EXPECT_TRUE(api::DecodeJSON(body, k).ok()) << body;
    return k;
  }

  // Decodes the server's list for the token, revoked keys included.
  static std::vector<api::APIKey> listed(const std::string& token) {
    std::vector<api::APIKey> keys;
    EXPECT_TRUE(api::DecodeJSON(server->Call("GET", "/api-keys", "", token), keys).ok());
    return keys;
  }

  // An empty token means the demo organization.
  Finished run(std::vector<std::string> args, const std::string& token = "") const {
    std::map<std::string, std::string> env{{"TALLYBROOK_TOKEN", token.empty() ? *demoToken : token},
                                           {"TALLYBROOK_SERVER", server->URL()}};
    return RunProgram(TALLYBROOK_BIN, {.args = std::move(args), .env = std::move(env)});
  }

  // A terminal type and a PATH for runs under a pseudo-terminal, where the program shows its
  // pickers and forms.
  std::map<std::string, std::string> ptyEnv(const std::string& token) const {
    return {{"TALLYBROOK_TOKEN", token},
            {"TALLYBROOK_SERVER", server->URL()},
            {"TERM", "xterm-256color"},
            {"PATH", "/usr/bin:/bin"}};
  }

  // Keeps only the non-GET requests, so an empty result means the command changed nothing on the
  // server.
  static std::vector<LoggedRequest> writes() {
    std::vector<LoggedRequest> out;
    for (auto& r : server->Requests()) {
      if (r.method != "GET") out.push_back(r);
    }
    return out;
  }

  static const DevServer* server;
  static std::string* demoToken;
};
const DevServer* KeysE2E::server = nullptr;
std::string* KeysE2E::demoToken = nullptr;

// ---- list ----

TEST_F(KeysE2E, ListShowsActiveAndRevokedKeys) {
  const auto keys = listed(*demoToken);
  // The demo organization has exactly three keys. The expected table uses their prefixes in list
  // order, with fixed column widths and the ages of the demo data.
  ASSERT_EQ(keys.size(), 3u);
  const std::string want =
      "NAME               KEY             STATUS      CREATED\n"
      "Acme Editor 2.x    " +
      keys[0].Prefix +
      "…   ● active    2mo ago\n"
      "CI                 " +
      keys[1].Prefix +
      "…   ● active    10d ago\n"
      "Legacy installer   " +
      keys[2].Prefix + "…   ● revoked   6mo ago\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"keys"}, {"keys", "list"}, {"api-keys"}, {"key", "list", "ignored"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(trimLines(r.out), want) << args[0];
  }

  auto r = run({"keys", "--json"});
  ASSERT_EQ(r.status, 0);
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  ASSERT_EQ(doc->Root().Size(), 3u);
  EXPECT_EQ(doc->Root().At(2)["name"].AsString().value_or(""), "Legacy installer");
  // Only the revoked key carries revokedAt, and no listed record carries the secret under "key".
  EXPECT_TRUE(doc->Root().At(2)["revokedAt"].Exists());
  EXPECT_FALSE(doc->Root().At(0)["revokedAt"].Exists());
  EXPECT_FALSE(doc->Root().At(0)["key"].Exists());
}

TEST_F(KeysE2E, EmptyOrganizationHasNoKeysYet) {
  const std::string token = freshOrg();
  auto r = run({"keys"}, token);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "› No API keys yet.\nCreate one: tallybrook keys create\n");
  EXPECT_EQ(run({"keys", "--json"}, token).out, "[]\n");
}

// ---- create ----

TEST_F(KeysE2E, CreatePrintsTheSecretOnceWithoutCopyingInAScript) {
  const std::string token = freshOrg();
  // The blanks around the name are trimmed before sending, so the request body holds "CI bot".
  auto r = run({"keys", "create", "--name", "  CI bot  "}, token);
  ASSERT_EQ(r.status, 0) << r.err;
  auto w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].method + " " + w[0].path, "POST /api/v1/api-keys");
  EXPECT_EQ(w[0].body, "{\"name\":\"CI bot\"}");

  // The secret is only in this answer; the list knows its prefix.
  const auto keys = listed(token);
  ASSERT_EQ(keys.size(), 1u);
  const size_t at = r.out.find(keys[0].Prefix);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The secret is the 40 characters that start where the listed prefix appears in the output.
  const std::string secret = r.out.substr(at, 40);  // tb_live_ and 32 characters
  std::string rule;
  // The box is "  Key  " (7 characters), then the secret, then "  " (2), so the rule is
  // secret.size() + 9 wide. For a 40-character secret that is 49. Each "─" is one UTF-8 character
  // of several bytes, so the loop counts characters, not bytes.
  for (size_t i = 0; i < secret.size() + 9; ++i) rule += "─";  // "  Key  " + secret + "  "
  EXPECT_EQ(trimLines(r.out),
            "✓ Created API key CI bot\n"
            "╭" +
                rule +
                "╮\n"
                "│  Key  " +
                secret +
                "  │\n"
                "╰" +
                rule +
                "╯\n"
                "! Copy it now: it won't be shown again. It can only validate "
                "licenses, not manage them.\n");
  // Standard error is not a terminal here, so no clipboard sequence may appear in it, and the
  // output has no clipboard note.
  EXPECT_EQ(r.err, "");  // no clipboard sequence either
  EXPECT_EQ(r.out.find("clipboard"), std::string::npos);

  // The secret names its key when revoking.
  server->ClearRequests();
  // The full secret starts with the key's prefix, so it resolves to that key and produces exactly
  // one DELETE.
  r = run({"keys", "revoke", secret, "--yes"}, token);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes()[0].path, "/api/v1/api-keys/" + keys[0].ID);
}

TEST_F(KeysE2E, CreateWithJSONCarriesTheSecret) {
  const std::string token = freshOrg();
  auto r = run({"keys", "create", "--name", "Editor", "--json"}, token);
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  const std::string secret(doc->Root()["key"].AsString().value_or(""));
  // The secret is 40 characters long, and its first 12 are the prefix the record reports.
  EXPECT_EQ(secret.size(), 40u);
  EXPECT_EQ(secret.substr(0, 12), doc->Root()["prefix"].AsString().value_or("-"));
  EXPECT_EQ(doc->Root()["name"].AsString().value_or(""), "Editor");
  EXPECT_EQ(r.err, "");
}

TEST_F(KeysE2E, CreateWithoutANameInAScript) {
  const std::string token = freshOrg();
  auto r = run({"keys", "create"}, token);
  EXPECT_EQ(r.status, 1);
  // With no name and no terminal to ask for one, the command stops before any write.
  EXPECT_EQ(r.err, "✗ --name is required when not running in a terminal\n");
  EXPECT_TRUE(writes().empty());
}

// ---- revoke ----

std::string upper(std::string s) {
  // Each char is cast to unsigned char before toupper, because passing a negative char value is
  // undefined behaviour.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(KeysE2E, RevokeMatchesOneActiveKey) {
  struct Case {
    std::string name;
    std::function<std::string(const api::APIKey& alpha, const api::APIKey& beta)> reference;
    bool alpha;  // which key is revoked
  };
  // Each case builds its reference from the two fresh keys. The id and an 11-character start of
  // the prefix pick Beta. The name in another case and the prefix followed by more text, as in a
  // full secret, pick Alpha.
  const Case cases[] = {
      {"by id", [](auto&, auto& b) { return b.ID; }, false},
      {"by name in another case", [](auto&, auto&) { return std::string("ALPHA"); }, true},
      {"by the first characters of the prefix",
       [](auto&, auto& b) { return b.Prefix.substr(0, 11); }, false},
      {"by text that starts with the prefix",
       [](auto& a, auto&) { return a.Prefix + "rest-of-the-secret"; }, true},
  };
  for (const auto& c : cases) {
    const std::string token = freshOrg();
    const auto alpha = createKey(token, "Alpha");
    const auto beta = createKey(token, "Beta");
    // Prefixes are random; the cases need them to differ early.
    ASSERT_NE(alpha.Prefix.substr(0, 11), beta.Prefix.substr(0, 11));
    const api::APIKey& want = c.alpha ? alpha : beta;
    server->ClearRequests();
    // A fresh organization per case keeps earlier revocations out of later cases.
    auto r = run({"keys", "revoke", c.reference(alpha, beta), "--yes"}, token);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "✓ Revoked " + want.Name + " (" + want.Prefix + "…)\n") << c.name;
    auto w = writes();
    ASSERT_EQ(w.size(), 1u) << c.name;
    EXPECT_EQ(w[0].method + " " + w[0].path, "DELETE /api/v1/api-keys/" + want.ID) << c.name;
  }
}

TEST_F(KeysE2E, RevokeRefusesReferencesThatNameNoneOrSeveral) {
  const std::string token = freshOrg();
  const auto alpha = createKey(token, "Alpha");
  createKey(token, "Beta");
  const auto old = createKey(token, "Old");
  server->Call("DELETE", "/api-keys/" + old.ID, "", token);
  const std::string many =
      " matches more than one key; use its id (see `tallybrook keys --json`)\n";
  const std::string none = "✗ No active API key matches ";
  // "tb_live" starts every prefix, so it is ambiguous. The upper-cased prefix matches nothing, so
  // prefixes are compared with case intact. Old's name and id both miss because it is revoked. "
  // Alpha" keeps its leading blank, unlike a created name.
  const std::pair<std::string, std::string> cases[] = {
      {"tb_live", "✗ \"tb_live\"" + many},  // the start of every prefix
      {upper(alpha.Prefix), none + "\"" + upper(alpha.Prefix) + "\"\n"},
      {"Old", none + "\"Old\"\n"},  // revoked keys are never matched
      {old.ID, none + "\"" + old.ID + "\"\n"},
      {" Alpha", none + "\" Alpha\"\n"},  // used as typed
  };
  for (const auto& [reference, err] : cases) {
    server->ClearRequests();
    auto r = run({"keys", "revoke", reference, "--yes"}, token);
    EXPECT_EQ(r.status, 1) << reference;
    EXPECT_EQ(r.err, err);
    EXPECT_TRUE(writes().empty()) << reference;
  }
}

TEST_F(KeysE2E, AnIdThatIsAlsoAnotherKeysNameIsAmbiguous) {
  const std::string token = freshOrg();
  const auto first = createKey(token, "First");
  // The second key is named after the first key's id, so that reference matches one key by id and
  // one by name. The error shows the id does not win.
  createKey(token, first.ID);
  auto r = run({"keys", "revoke", first.ID, "--yes"}, token);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "✗ \"" + first.ID +
                       "\" matches more than one key; use its id (see `tallybrook keys --json`)\n");
}

TEST_F(KeysE2E, RevokeRefusalsInAScript) {
  const std::string empty = freshOrg();
  const std::string onlyRevoked = freshOrg();
  server->Call("DELETE", "/api-keys/" + createKey(onlyRevoked, "Gone").ID, "", onlyRevoked);
  const std::string withKey = freshOrg();
  createKey(withKey, "Live");
  struct Case {
    std::string name;
    std::string token;
    std::vector<std::string> args;
    std::string err;
  };
  // Each case expects status 1, no output and no write. "No keys" is reported before any missing
  // reference or confirmation. The two-references message comes from the argument count check.
  const Case cases[] = {
      {"no keys", empty, {}, "✗ There are no active API keys\n"},
      {"only revoked keys", onlyRevoked, {"--yes"}, "✗ There are no active API keys\n"},
      {"no reference", withKey, {"--yes"}, "✗ Which key? Pass its name, prefix or id\n"},
      {"no confirmation",
       withKey,
       {"Live"},
       "✗ This needs confirmation: add --yes to run it without a prompt\n"},
      {"two references", withKey, {"Live", "Other"}, "✗ Accepts at most 1 arg(s), received 2\n"},
  };
  for (const auto& c : cases) {
    server->ClearRequests();
    std::vector<std::string> args{"keys", "revoke"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, c.token);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(writes().empty()) << c.name;
  }
}

TEST_F(KeysE2E, RevokeWithJSON) {
  const std::string token = freshOrg();
  const auto k = createKey(token, "Live");
  // The short -y is placed before the reference, so flag order is part of what is tested.
  auto r = run({"keys", "revoke", "-y", "Live", "--json"}, token);
  ASSERT_EQ(r.status, 0) << r.err;
  // The key's record as the service keeps it now: revoked, with no secret.
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  EXPECT_EQ(doc->Root()["id"].AsString().value_or(""), k.ID);
  EXPECT_EQ(doc->Root()["name"].AsString().value_or(""), "Live");
  EXPECT_EQ(doc->Root()["prefix"].AsString().value_or(""), k.Prefix);
  // The organization's only key is read back from the server, and its revocation time is compared
  // in RFC 3339 form with the printed JSON.
  const auto kept = listed(token)[0];
  ASSERT_TRUE(kept.RevokedAt.has_value());
  EXPECT_EQ(doc->Root()["revokedAt"].AsString().value_or(""), kept.RevokedAt->RFC3339());
  EXPECT_FALSE(doc->Root()["key"].Exists());
}

TEST_F(KeysE2E, ServiceFailureIsShown) {
  const std::string token = freshOrg();
  createKey(token, "Live");
  server->ClearRequests();
  // A 500 on the key list stops the revoke before it can send any DELETE.
  server->Fault("GET", "/api/v1/api-keys", 500, "{}");
  auto r = run({"keys", "revoke", "Live", "--yes"}, token);
  // Cleared straight after the run, so the fault cannot reach other tests on the shared server.
  server->ClearFaults();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "✗ Tallybrook is having trouble (HTTP 500). A service may be down; license validation "
            "keeps working.\n");
  EXPECT_TRUE(writes().empty());
}

// ---- on a terminal ----

TEST_F(KeysE2E, RevokePicksAndConfirmsOnATerminal) {
  const std::string token = freshOrg();
  // Alpha and Beta are active and Old is revoked, so the picker's second entry is Beta.
  createKey(token, "Alpha");
  const auto beta = createKey(token, "Beta");
  const auto old = createKey(token, "Old");
  server->Call("DELETE", "/api-keys/" + old.ID, "", token);
  server->ClearRequests();

  PtyProcess pty(TALLYBROOK_BIN, {"keys", "revoke"}, ptyEnv(token));
  ASSERT_TRUE(pty.WaitFor("Revoke which key?")) << pty.Text();
  // Beta's line shows its prefix and its age.
  ASSERT_TRUE(pty.WaitFor("Beta  " + beta.Prefix + "…  created just now")) << pty.Text();
  pty.Write("\x1b[B\r");  // the second active key
  ASSERT_TRUE(pty.WaitFor("Revoke API key Beta?")) << pty.Text();
  ASSERT_TRUE(pty.WaitFor("Apps using " + beta.Prefix + "… stop validating licenses."));
  pty.Write("\x1b[D\r");  // over to Yes
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  const std::string text = pty.Text();
  EXPECT_NE(text.find("✓ Revoked Beta (" + beta.Prefix + "…)"), std::string::npos) << text;
  // The revoked key was never offered.
  EXPECT_EQ(text.find("Old  "), std::string::npos) << text;
  auto w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].method + " " + w[0].path, "DELETE /api/v1/api-keys/" + beta.ID);
}

TEST_F(KeysE2E, RevokeAnsweredNoIsCancelled) {
  const std::string token = freshOrg();
  createKey(token, "Only");
  server->ClearRequests();
  PtyProcess pty(TALLYBROOK_BIN, {"keys", "revoke"}, ptyEnv(token));
  // A single active key still gets the picker.
  ASSERT_TRUE(pty.WaitFor("Revoke which key?")) << pty.Text();
  pty.Write("\r");
  ASSERT_TRUE(pty.WaitFor("Revoke API key Only?")) << pty.Text();
  pty.Write("\r");  // the answer starts at No
  // A No ends the command with status 130 and prints "Cancelled.", with no DELETE sent.
  EXPECT_EQ(pty.Wait(), 130) << pty.Text();
  EXPECT_NE(pty.Text().find("Cancelled."), std::string::npos);
  EXPECT_TRUE(writes().empty());
}

TEST_F(KeysE2E, CreateFormRequiresANameAndCopiesTheSecret) {
  const std::string token = freshOrg();
  PtyProcess pty(TALLYBROOK_BIN, {"keys", "create"}, ptyEnv(token));
  ASSERT_TRUE(pty.WaitFor("Name this key")) << pty.Text();
  ASSERT_TRUE(pty.WaitFor("Where will it be used? e.g. \"Acme Editor 2.x\" or \"CI\""));
  // An empty name is refused inside the form, and the form stays open for the next entry.
  pty.Write("\r");
  ASSERT_TRUE(pty.WaitFor("Name is required")) << pty.Text();
  pty.Write("laptop\r");
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  const std::string text = pty.Text();
  EXPECT_NE(text.find("✓ Created API key laptop"), std::string::npos) << text;
  EXPECT_NE(text.find("! Copy it now: it won't be shown again."), std::string::npos) << text;
  // At a terminal, with no clipboard program in the environment, the secret is copied, and the
  // output says so.
  EXPECT_NE(text.find("› It's on your clipboard."), std::string::npos) << text;
  const auto keys = listed(token);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Name, "laptop");
  // Without a clipboard program the terminal is asked to copy (OSC 52).
  EXPECT_NE(pty.Raw().find("\x1b]52;c;"), std::string::npos);
}

}  // namespace
}  // namespace tallybrook
