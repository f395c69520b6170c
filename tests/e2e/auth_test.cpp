// Signing in and up with the built binary against the dev server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "config/config.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::Finished;
using testing::LoggedRequest;
using testing::PtyProcess;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;

// Fixture for the sign-in and sign-up tests. The dev server is shared by the whole suite, while
// each test gets its own TempDir and config path, so saved accounts never carry over from one test
// to the next.
class AuthE2E : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so `server` is set before SetUp and before the
  // static `sent` reads it.
  static void SetUpTestSuite() { server = &testing::SharedDevServer(); }

  void SetUp() override {
    configPath = dir.File("tb/config.json");
    // The server outlives each test, so faults and logged requests left by an earlier test are
    // dropped here; several tests assert that no request was sent at all.
    server->ClearFaults();
    server->ClearRequests();
  }

  // Returns only the variables given plus TALLYBROOK_CONFIG. `emplace` keeps a TALLYBROOK_CONFIG
  // the caller already put in `extra`.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("TALLYBROOK_CONFIG", configPath);
    return extra;
  }

  // A `std::nullopt` input and an empty string are kept apart here, and the missing-values cases
  // rely on that difference.
  Finished run(std::vector<std::string> args, std::optional<std::string> in = std::nullopt,
               std::map<std::string, std::string> extra = {}) const {
    return RunProgram(TALLYBROOK_BIN,
                      {.args = std::move(args), .env = env(extra), .stdinText = in});
  }

  // Signs in without a terminal: the password goes to standard input with a newline after it, and
  // `more` is appended after the server flag, e.g. `{"--json"}`.
  Finished login(const std::string& email, const std::string& password = DevServer::kPassword,
                 std::vector<std::string> more = {}) const {
    std::vector<std::string> args{"login",    "--email",    email, "--password-stdin",
                                  "--server", server->URL()};
    args.insert(args.end(), more.begin(), more.end());
    return run(args, password + "\n");
  }

  std::string host() const { return config::Host(server->URL()); }
  std::string id(const std::string& email) const { return email + " @ " + host(); }

  // The requests of one method and path.
  static std::vector<LoggedRequest> sent(const std::string& method, const std::string& path) {
    // Keeps only the requests whose method and path both match exactly, in the order the server
    // logged them.
    std::vector<LoggedRequest> out;
    for (const auto& r : server->Requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  static const DevServer* server;
  TempDir dir;
  std::string configPath;
};
// Stays null until SetUpTestSuite runs.
const DevServer* AuthE2E::server = nullptr;

std::string text(const base::json::Value& v, const char* key) {
  // A key that is absent or not a string reads as "<missing>", so it fails the comparison and
  // shows up in the message instead of passing as an empty string.
  return std::string(v[key].AsString().value_or("<missing>"));
}

// The saved accounts' e-mail addresses in order, and the current id.
struct Saved {
  std::vector<std::string> emails;
  std::string current;
};

Saved saved(const std::string& path) {
  auto doc = base::json::Parse(ReadFile(path));
  // A file that does not parse yields a single "<unreadable>" e-mail, so every later comparison of
  // the list fails visibly.
  if (!doc.ok()) return {{"<unreadable>"}, ""};
  Saved s;
  const auto root = doc->Root();
  s.current = std::string(root["current"].AsString().value_or(""));
  const auto list = root["accounts"];
  for (size_t i = 0; i < list.Size(); ++i) s.emails.push_back(text(list.At(i), "email"));
  return s;
}

TEST_F(AuthE2E, LoginFromFlagsAndStdinSavesThePrivateSession) {
  // The e-mail carries spaces, the server URL a trailing slash and the password a "\r\n" ending;
  // the checks below expect all three trimmed in the request and in the saved account.
  auto r = run({"login", "--email", "  owner@acme.test ", "--password-stdin", "--server",
                server->URL() + "/"},
               std::string(DevServer::kPassword) + "\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // These runs have no session bus, so the token stays in the file, said once.
  EXPECT_EQ(r.err.rfind("! No system keyring could take the session token (", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("); it is kept in " + configPath + " (mode 0600).\n"), std::string::npos)
      << r.err;
  const std::string h = host();
  EXPECT_EQ(r.out.rfind("✓ Signed in to Acme Tools\n╭", 0), 0u) << r.out;
  // Each of these is one row of the boxed summary, and each must appear somewhere in standard
  // output.
  for (const std::string& line : {std::string("│  Organization  Acme Tools"),
                                  std::string("│  Signed in as  owner@acme.test · Owner"),
                                  std::string("│  Plan          Growth"), "│  Server        " + h,
                                  std::string("│  Session       24h left")}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("(owner)"), std::string::npos) << "an Owner is not marked twice";
  EXPECT_NE(r.out.find("╯\n\nNext: tallybrook  open the app   tallybrook --help  all commands\n"),
            std::string::npos)
      << r.out;
  // The output is not a terminal here, so it must hold no escape sequence at all.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

  // The trimmed e-mail and the password without its line ending.
  auto logins = sent("POST", "/api/v1/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  auto body = base::json::Parse(logins[0].body);
  ASSERT_TRUE(body.ok()) << logins[0].body;
  EXPECT_EQ(text(body->Root(), "email"), "owner@acme.test");
  EXPECT_EQ(text(body->Root(), "password"), DevServer::kPassword);
  EXPECT_FALSE(logins[0].authorization);

  struct stat st {};
  ASSERT_EQ(::stat(configPath.c_str(), &st), 0);
  // `& 0777` keeps only the permission bits, so file type bits do not affect the comparison.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto doc = base::json::Parse(ReadFile(configPath));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(text(doc->Root(), "current"), id(DevServer::kOwner));
  const auto account = doc->Root()["accounts"].At(0);
  EXPECT_EQ(doc->Root()["accounts"].Size(), 1u);
  EXPECT_EQ(text(account, "server"), server->URL());
  EXPECT_EQ(text(account, "email"), DevServer::kOwner);
  EXPECT_EQ(text(account, "orgName"), "Acme Tools");
  EXPECT_EQ(text(account, "role"), "Owner");
  EXPECT_EQ(text(account, "plan"), "Growth");
  EXPECT_FALSE(text(account, "token").empty());
  // The expiry must not be the zero time.
  EXPECT_NE(text(account, "expiresAt"), "0001-01-01T00:00:00Z");
}

TEST_F(AuthE2E, RefusedSignInLeavesTheConfigAlone) {
  // A viewer is saved first, so there is a config file whose bytes can be compared after each
  // refusal.
  ASSERT_EQ(login(DevServer::kViewer).status, 0);
  const std::string before = ReadFile(configPath);
  struct Case {
    std::string name;
    std::string fault;  // body of a 401 the server answers instead, or empty
    std::string err;
  };
  const Case cases[] = {
      {"wrong password", "", "✗ Wrong email or password.\n"},
      {"server's own detail", R"({"title":"Unauthorized","detail":"Too many attempts."})",
       "✗ Too many attempts.\n"},
  };
  for (const auto& c : cases) {
    server->ClearFaults();
    // With a fault body the server answers 401 with that body; with no fault the wrong password is
    // refused by the server's own check.
    if (!c.fault.empty()) server->Fault("POST", "/api/v1/auth/login", 401, c.fault);
    auto r = login(DevServer::kOwner, "not-the-password");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // The config must stay byte-for-byte the same after a refused sign-in.
    EXPECT_EQ(ReadFile(configPath), before) << c.name;
  }
}

TEST_F(AuthE2E, MissingValuesWithoutATerminalSendNothing) {
  const std::string login =
      "✗ --email and --password-stdin are required when not running in a terminal\n";
  const std::string signup =
      "✗ --company, --email and --password-stdin are required when not running in a terminal\n";
  const std::string empty = "✗ The password read from standard input is empty\n";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> in;
    std::string err;
  };
  // A password of "\r\n" or "" counts as empty once the line ending is removed, while a missing
  // e-mail or a missing --password-stdin gets the "required" message instead.
  const Case cases[] = {
      // Standard input is a pipe, so no form can be shown for the e-mail address.
      {{"login", "--password-stdin"}, "secret\n", login},
      {{"login", "--email", DevServer::kOwner}, std::nullopt, login},
      {{"login", "--email", DevServer::kOwner, "--password-stdin"}, "\r\n", empty},
      {{"login", "--password-stdin"}, "", empty},
      {{"signup", "--company", "X", "--email", "a@b.test", "--password-stdin"}, "\n", empty},
      {{"signup", "--email", "a@b.test", "--password-stdin"}, "password1\n", signup},
      {{"signup", "--company", "X", "--email", "a@b.test"}, std::nullopt, signup},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // Every case gets the same server flag, so the cases differ only in the missing values.
    args.insert(args.end(), {"--server", server->URL()});
    auto r = run(args, c.in);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
    EXPECT_EQ(r.err, c.err) << args[0] << " " << args[1];
    EXPECT_EQ(r.out, "");
  }
  // Across all cases nothing reaches the server and no config file is created.
  EXPECT_TRUE(server->Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(configPath));
}

TEST_F(AuthE2E, PasswordStdinFromATerminalIsNotShown) {
  // On a pseudo-terminal, --password-stdin prompts "Password:" and reads from the terminal.
  PtyProcess pty(
      TALLYBROOK_BIN,
      {"login", "--email", DevServer::kOwner, "--password-stdin", "--server", server->URL()},
      env());
  ASSERT_TRUE(pty.WaitFor("Password:")) << pty.Text();
  pty.Write(std::string(DevServer::kPassword) + "\r");
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  EXPECT_NE(pty.Text().find("✓ Signed in to"), std::string::npos) << pty.Text();
  // Raw holds every byte the program wrote, echo included, so the password being absent shows it
  // was never echoed.
  EXPECT_EQ(pty.Raw().find(DevServer::kPassword), std::string::npos) << pty.Raw();
}

TEST_F(AuthE2E, LocalFlagWinsOverServerFlagAndEnvironment) {
  // The server flag and the environment both point at the dev server, yet the error must name
  // localhost and the dev server must get no request.
  auto r = run({"login", "--local", "--server", server->URL(), "--email", DevServer::kOwner,
                "--password-stdin"},
               std::string(DevServer::kPassword) + "\n", {{"TALLYBROOK_SERVER", server->URL()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("http://localhost"), std::string::npos) << r.err;
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(AuthE2E, WithoutServerChoiceLoginReturnsToTheCurrentAccountsServer) {
  ASSERT_EQ(login(DevServer::kViewer).status, 0);
  server->ClearRequests();
  // No --server is given, yet the one login request still reaches the dev server that the saved
  // viewer account uses.
  auto r = run({"login", "--email", DevServer::kOwner, "--password-stdin"},
               std::string(DevServer::kPassword) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sent("POST", "/api/v1/auth/login").size(), 1u);
  const Saved s = saved(configPath);
  // The new account is added after the existing one, and the order is kept.
  EXPECT_EQ(s.emails, (std::vector<std::string>{DevServer::kViewer, DevServer::kOwner}));
  EXPECT_EQ(s.current, id(DevServer::kOwner));
}

TEST_F(AuthE2E, SigningInAgainReplacesInPlaceAndJSONNamesTheAccount) {
  ASSERT_EQ(login(DevServer::kViewer).status, 0);
  ASSERT_EQ(login(DevServer::kOwner).status, 0);
  // An upper-case e-mail matches the saved viewer, so that entry is replaced where it stands and
  // becomes current; the list keeps its two entries in their order.
  auto r = login("VIEWER@acme.test", DevServer::kPassword, {"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = base::json::Parse(r.out);
  ASSERT_TRUE(doc.ok()) << r.out;
  const auto root = doc->Root();
  std::vector<std::string> keys;
  // Members are read in document order, so this also checks the order of keys in the output.
  for (const auto& [k, v] : root.Members()) keys.emplace_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "user"}));
  EXPECT_EQ(text(root, "account"), id(DevServer::kViewer));
  std::vector<std::string> userKeys;
  for (const auto& [k, v] : root["user"].Members()) userKeys.emplace_back(k);
  EXPECT_EQ(userKeys,
            (std::vector<std::string>{"userId", "email", "name", "role", "owner", "permissions",
                                      "tenantId", "tenantName", "planCode", "planName"}));
  EXPECT_EQ(text(root["user"], "email"), DevServer::kViewer);
  EXPECT_EQ(root["user"]["owner"].AsBool(), false);
  EXPECT_EQ(r.out.back(), '\n');
  // Checks the opening brace, a newline and two blanks of indentation before the first key.
  EXPECT_EQ(r.out.substr(0, 4), "{\n  ") << "indented by two blanks";

  const Saved s = saved(configPath);
  EXPECT_EQ(s.emails, (std::vector<std::string>{DevServer::kViewer, DevServer::kOwner}));
  EXPECT_EQ(s.current, id(DevServer::kViewer));
}

TEST_F(AuthE2E, SignupFromFlags) {
  // Company and e-mail are padded, and the request body must carry them trimmed.
  auto r = run({"signup", "--company", "  Brook & Co ", "--email", " founder@brook.test ",
                "--password-stdin", "--server", server->URL()},
               "password1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("✓ Created Brook & Co. You're its Owner.\n╭", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("│  Signed in as  founder@brook.test · Owner "), std::string::npos) << r.out;
  auto signups = sent("POST", "/api/v1/auth/signup");
  ASSERT_EQ(signups.size(), 1u);
  auto body = base::json::Parse(signups[0].body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(text(body->Root(), "companyName"), "Brook & Co");
  EXPECT_EQ(text(body->Root(), "email"), "founder@brook.test");
  EXPECT_EQ(text(body->Root(), "password"), "password1");
  const Saved s = saved(configPath);
  EXPECT_EQ(s.emails, std::vector<std::string>{"founder@brook.test"});
  EXPECT_EQ(s.current, id("founder@brook.test"));
}

TEST_F(AuthE2E, SignUpsStartedTogetherAreAllSaved) {
  // Each run loads the file, waits for the server and then saves: without the file's lock the
  // last one to save drops the others' accounts.
  constexpr int kRuns = 8;
  server->Fault("POST", "/api/v1/auth/signup", 0, "", 300);  // all load before any saves
  // A shell starts them together (and gives each its own standard input).
  const std::string script =
      "for i in $(seq 0 " + std::to_string(kRuns - 1) +
      "); do\n"
      "  printf 'password1\\n' | \"$TB\" signup --company \"Together $i\" \\\n"
      "    --email \"founder$i@together.test\" --password-stdin --server \"$URL\" \\\n"
      "    >/dev/null 2>\"$ERRS.$i\" || echo \"run $i failed: $(cat \"$ERRS.$i\")\" &\n"
      "done\n"
      "wait\n";
  // Each background run writes its errors to its own file and prints to standard output only when
  // it fails, so empty output means every run succeeded; `wait` holds the shell until all have
  // ended.
  auto r = RunProgram(
      "/bin/sh",
      {.args = {"-c", script},
       .env = env({{"TB", TALLYBROOK_BIN}, {"URL", server->URL()}, {"ERRS", dir.File("err")}})});
  server->ClearFaults();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "every run succeeds";
  std::vector<std::string> expected;
  for (int i = 0; i < kRuns; ++i)
    expected.push_back("founder" + std::to_string(i) + "@together.test");
  std::vector<std::string> emails = saved(configPath).emails;
  // Runs finish in any order, so the saved e-mails are sorted before the comparison.
  std::sort(emails.begin(), emails.end());
  EXPECT_EQ(emails, expected);
}

TEST_F(AuthE2E, SignupRefusalsComeFromTheServer) {
  struct Case {
    std::string email;
    std::string password;
    std::string err;
  };
  const Case cases[] = {
      {DevServer::kOwner, "password1",
       "✗ An account with this email already exists. Sign in instead.\n"},
      // The length rule belongs to the form: from standard input it goes to the server as is.
      {"short@brook.test", "seven77", "✗ Choose a password of at least 8 characters.\n"},
  };
  for (const auto& c : cases) {
    // Cleared per case, so `sent` sees exactly the one request of this case.
    server->ClearRequests();
    auto r = run({"signup", "--company", "Dup", "--email", c.email, "--password-stdin", "--server",
                  server->URL()},
                 c.password + "\n");
    EXPECT_EQ(r.status, 1) << c.email;
    EXPECT_EQ(r.err, c.err) << c.email;
    auto signups = sent("POST", "/api/v1/auth/signup");
    ASSERT_EQ(signups.size(), 1u) << c.email;
    auto body = base::json::Parse(signups[0].body);
    ASSERT_TRUE(body.ok());
    // The password reaches the server unchanged, the seven-character one included.
    EXPECT_EQ(text(body->Root(), "password"), c.password);
  }
  // No sign-up succeeded, so no config file may exist.
  EXPECT_FALSE(std::filesystem::exists(configPath));
}

TEST_F(AuthE2E, UnsavableSessionIsReported) {
  // A directory that cannot be made: the file reads as missing, but saving fails.
  auto r = RunProgram(TALLYBROOK_BIN,
                      {.args = {"login", "--email", DevServer::kOwner, "--password-stdin",
                                "--server", server->URL()},
                       .env = {{"TALLYBROOK_CONFIG", "/proc/tallybrook-none/config.json"}},
                       .stdinText = std::string(DevServer::kPassword)});
  EXPECT_EQ(r.status, 1);
  // The message must start with this text, which names the directory that could not be made.
  EXPECT_EQ(
      r.err.rfind("✗ Signed in, but could not save the session: mkdir /proc/tallybrook-none", 0),
      0u)
      << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(AuthE2E, HelpShowsFlagsAndExamples) {
  auto r = run({"login", "--help"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Sign in with your Tallybrook email and password. You can stay signed in "
                        "to several accounts and switch between them with `tallybrook switch`.\n",
                        0),
            0u)
      << r.out;
  const std::string local = "  tallybrook login --local";
  const auto at = r.out.find(local);
  ASSERT_NE(at, std::string::npos);
  // The comment starts at the 52nd character of its line.
  EXPECT_EQ(r.out.substr(at + 51, 30), "# a stack on http://localhost\n");
  EXPECT_NE(r.out.find("\n  echo \"$PASSWORD\" | tallybrook login --email "), std::string::npos);
  for (const char* flag : {"--email string", "--password-stdin", "--local", "--json"}) {
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  }
  auto s = run({"signup", "--help"});
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.out.rfind("Create an organization and sign in as its Owner\n\nUsage:\n", 0), 0u)
      << s.out;
  // Sign-up help has no examples section, yet still describes --local.
  EXPECT_EQ(s.out.find("Examples:"), std::string::npos);
  EXPECT_NE(s.out.find("use a local stack (http://localhost)"), std::string::npos);
}

// ---- forms in a terminal ----

TEST_F(AuthE2E, LoginFormAsksForEmailAndMaskedPassword) {
  // TERM is set for the drawn form; the password is typed at the form's own prompt rather than
  // read from a pipe.
  PtyProcess p(TALLYBROOK_BIN, {"login", "--server", server->URL()}, env({{"TERM", "xterm"}}));
  ASSERT_TRUE(p.WaitFor("Sign in to " + host())) << p.Text();
  ASSERT_TRUE(p.WaitFor("Email")) << p.Text();
  // The leading space is typed on purpose, and the request must carry the e-mail without it.
  p.Write(" owner@acme.test\r");
  ASSERT_TRUE(p.WaitFor("Password")) << p.Text();
  p.Write(std::string(DevServer::kPassword) + "\r");
  ASSERT_TRUE(p.WaitFor("Signed in to Acme Tools")) << p.Text();
  EXPECT_EQ(p.Wait(), 0) << p.Text();
  // Text is the output without escape sequences, so the password must not show up in it anywhere.
  EXPECT_EQ(p.Text().find(DevServer::kPassword), std::string::npos) << "the password is masked";
  auto logins = sent("POST", "/api/v1/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  auto body = base::json::Parse(logins[0].body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(text(body->Root(), "email"), DevServer::kOwner);
  EXPECT_EQ(text(body->Root(), "password"), DevServer::kPassword);
  EXPECT_EQ(saved(configPath).current, id(DevServer::kOwner));
}

TEST_F(AuthE2E, LoginFormWithEmailGivenAsksOnlyForThePassword) {
  PtyProcess p(TALLYBROOK_BIN, {"login", "--email", DevServer::kViewer, "--server", server->URL()},
               env({{"TERM", "xterm"}}));
  ASSERT_TRUE(p.WaitFor("Password")) << p.Text();
  EXPECT_EQ(p.Text().find("Email"), std::string::npos) << p.Text();
  // A bare Enter on the empty password field is refused by the form.
  p.Write("\r");  // empty: refused by the form
  ASSERT_TRUE(p.WaitFor("Password is required")) << p.Text();
  // Ctrl+C cancels the form: exit status 130 (128 + SIGINT), "Cancelled." printed and no request
  // sent.
  p.Write("\x03");
  EXPECT_EQ(p.Wait(), 130);
  EXPECT_NE(p.Text().find("Cancelled."), std::string::npos) << p.Text();
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(AuthE2E, SignupFormChecksThePasswordRules) {
  PtyProcess p(TALLYBROOK_BIN, {"signup", "--server", server->URL()}, env({{"TERM", "xterm"}}));
  ASSERT_TRUE(p.WaitFor("Create your organization on " + host())) << p.Text();
  ASSERT_TRUE(p.WaitFor("Company or product name")) << p.Text();
  p.Write("Form Co\r");
  ASSERT_TRUE(p.WaitFor("Email")) << p.Text();
  p.Write("form@brook.test\r");
  ASSERT_TRUE(p.WaitFor("At least 8 characters")) << p.Text();
  // Seven characters are refused by the form; typing "8" then extends the kept text to "seven778".
  p.Write("seven77\r");
  ASSERT_TRUE(p.WaitFor("use at least 8 characters")) << p.Text();
  p.Write("8\r");
  ASSERT_TRUE(p.WaitFor("Confirm password")) << p.Text();
  p.Write("other778\r");
  ASSERT_TRUE(p.WaitFor("passwords don't match")) << p.Text();
  // Eight DEL bytes erase the eight characters of "other778", then the matching confirmation is
  // typed.
  p.Write(std::string(8, '\x7f') + "seven778\r");
  ASSERT_TRUE(p.WaitFor("Created Form Co. You're its Owner.")) << p.Text();
  EXPECT_EQ(p.Wait(), 0) << p.Text();
  auto signups = sent("POST", "/api/v1/auth/signup");
  ASSERT_EQ(signups.size(), 1u);
  auto body = base::json::Parse(signups[0].body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(text(body->Root(), "companyName"), "Form Co");
  // The request carries the password as finally accepted, not the refused seven-character entry.
  EXPECT_EQ(text(body->Root(), "password"), "seven778");
}

}  // namespace
}  // namespace tallybrook
