// The full-screen app as a user meets it: the real binary on a pseudo-terminal, against the dev
// server, or against a server that never answers.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "config/config.h"
#include "support/devserver.h"
#include "support/process.h"
#include "ui/text.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::PtyProcess;
using testing::StripEscapes;
using testing::TempDir;

// The app under a shell that prints `stty -g` before and after it.
struct AppRun {
  // Declared before configPath on purpose: members are built in declaration order, so `dir` must
  // exist before `dir.File` is called; the same directory also serves as HOME and holds the stderr
  // file.
  TempDir dir;
  std::string configPath = dir.File("config.json");
  // Null until Start runs; WaitForAfter, Type and ExpectTerminalRestored all dereference it, so
  // Start must come first.
  std::unique_ptr<PtyProcess> pty;

  // Writes the account into the config file the app will read, so call it before Start; a failing
  // ASSERT_TRUE here ends only this helper, not the calling test.
  void Save(const config::Account& account) {
    config::Config cfg(configPath);
    cfg.Upsert(account);
    ASSERT_TRUE(cfg.Save());
  }

  // The app finds its config and server through the environment; its stderr goes to ERRFILE so
  // error text stays out of the screen output and tests can read it after the run.
  void Start(const std::string& server, const std::vector<std::string>& args = {}) {
    std::map<std::string, std::string> env{
        {"TERM", "xterm-256color"},    {"PATH", "/usr/bin:/bin"},
        {"HOME", dir.path()},          {"TALLYBROOK_CONFIG", configPath},
        {"TALLYBROOK_SERVER", server}, {"ERRFILE", dir.File("stderr")}};
    // The shell passes the binary as $0 and the flags as "$@", keeps the app's exit code in s and
    // exits with it, so Wait returns the app's status and not that of the last stty: an app
    // exiting 1 makes the shell exit 1.
    pty = std::make_unique<PtyProcess>(
        "/bin/sh",
        withArgs(
            {"-c", "stty -g; \"$0\" \"$@\" 2>\"$ERRFILE\"; s=$?; stty -g; exit $s", TALLYBROOK_BIN},
            args),
        env, 110, 32);
  }
  // Takes the shell words by value so it can append to them: {"-c", script, bin} plus
  // {"--account", x} gives five words, with the flags after $0.
  static std::vector<std::string> withArgs(std::vector<std::string> shell,
                                           const std::vector<std::string>& args) {
    shell.insert(shell.end(), args.begin(), args.end());
    return shell;
  }

  // Waits for text drawn after the first `from` bytes of output.
  bool WaitForAfter(size_t from, const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // A do-while, so the output is checked at least once even when the timeout has already passed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      // Escapes are stripped so text split by colour codes still matches, and only output from
      // `from` on counts, so words already on screen before the keys were sent cannot satisfy the
      // wait.
      if (StripEscapes(pty->Raw().substr(from)).find(text) != std::string::npos) return true;
      // Each pause lasts at most 50 ms, so the default ten-second limit allows about 200 rounds.
      pty->WaitFor("\x01", std::chrono::milliseconds(50));  // reads what is there
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // Types the keys and waits for text drawn after them.
  bool Type(const std::string& keys, const std::string& expect) {
    // The offset is taken before writing, so only output that comes after these keys can match.
    size_t from = pty->Raw().size();
    pty->Write(keys);
    return WaitForAfter(from, expect);
  }

  void ExpectTerminalRestored() {
    // `stty -g` prints colon-separated hex fields; at least eleven fields are required, so short
    // colon text such as a time is not taken for a mode line. Group 1 is empty and group 2 is the
    // whole mode string.
    static const std::regex line("()([0-9a-f]+(:[0-9a-f]+){10,})");
    std::string text = pty->Text();
    std::vector<std::string> modes;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
      modes.push_back((*it)[2]);
    }
    // One line from before the app and one from after it; equal lines mean the app left the
    // terminal modes as it found them.
    ASSERT_EQ(modes.size(), 2u) << text;
    EXPECT_EQ(modes[0], modes[1]);
    const std::string& raw = pty->Raw();
    // Takes the last switch to the alternate screen and then requires a switch back after it, so
    // the final session ended on the normal screen.
    auto entered = raw.rfind("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos) << "the app uses the alternate screen";
    EXPECT_NE(raw.find("\x1b[?1049l", entered), std::string::npos) << "and leaves it";
  }
};

// An owner account saved for the given server; when TokenExpiry yields a zero time, five hours
// from now is used instead, so the saved account always carries an expiry.
config::Account Saved(const std::string& server, const std::string& token) {
  config::Account a;
  a.Server = server;
  a.Email = DevServer::kOwner;
  a.Token = token;
  a.OrgName = "Acme Tools";
  a.Role = "Owner";
  a.Plan = "Growth";
  a.ExpiresAt = config::TokenExpiry(token);
  if (a.ExpiresAt.IsZero()) a.ExpiresAt = base::Time::Now().Add(std::chrono::hours(5));
  return a;
}

// A licence as the server holds it, found by its customer's e-mail.
struct ServerLicense {
  // All three stay empty when no licence is found; callers test `id.empty()`.
  std::string id, key, status;
};

// Parses the server's licence list and returns the first record whose customerEmail equals
// `email`; members that are missing read as empty strings, and unparsable output or no match gives
// an empty result.
ServerLicense LicenseFor(const DevServer& server, const std::string& token,
                         const std::string& email) {
  const std::string body = server.Call("GET", "/licenses", "", token);
  auto doc = base::json::Parse(body);
  if (!doc) return {};
  const auto list = doc->Root();
  for (size_t i = 0; i < list.Size(); ++i) {
    const auto l = list.At(i);
    if (l["customerEmail"].AsString().value_or("") != email) continue;
    return {std::string(l["id"].AsString().value_or("")),
            std::string(l["key"].AsString().value_or("")),
            std::string(l["status"].AsString().value_or(""))};
  }
  return {};
}

// How many records the server lists at path, less those whose member `unlessSet` is set.
size_t ServerCount(const DevServer& server, const std::string& token, const std::string& path,
                   const char* unlessSet = nullptr) {
  // Unparsable output counts as zero records. A record counts when `unlessSet` names a member that
  // is absent or null: on /api-keys with "revokedAt", revoked keys are left out, matching the
  // "active keys" number on screen.
  auto doc = base::json::Parse(server.Call("GET", path, "", token));
  if (!doc) return 0;
  const auto list = doc->Root();
  size_t n = 0;
  for (size_t i = 0; i < list.Size(); ++i) {
    const auto member = unlessSet ? list.At(i)[unlessSet] : base::json::Value();
    if (!member.Exists() || member.IsNull()) ++n;
  }
  return n;
}

// Uses the shared dev server and checks the whole round: saved session, tabs, help, sign-out,
// sign-in with the password never echoed, clean exit, empty stderr, and the sign-in written back
// to the config.
TEST(AppPty, SavedSessionTabsHelpSignOutSignInAndQuit) {
  const DevServer& server = testing::SharedDevServer();
  AppRun app;
  app.Save(Saved(server.URL(), server.Token()));
  app.Start(server.URL());

  ASSERT_TRUE(app.pty->WaitFor("Acme Tools · Growth · owner@acme.test")) << app.pty->Text();
  EXPECT_TRUE(app.pty->WaitFor("o overview   p products   l licenses   k api keys   a account"));
  ASSERT_TRUE(app.Type("a", "ACCOUNTS ON THIS COMPUTER")) << app.pty->Text();
  EXPECT_TRUE(app.Type("?", "On this tab")) << app.pty->Text();
  // The same key means two things: here "x" only closes the help, and pressed again on the account
  // tab it asks to sign out.
  EXPECT_TRUE(app.Type("x", "ACCOUNTS ON THIS COMPUTER")) << "any key closes the help";
  ASSERT_TRUE(app.Type("x", "Sign out of Acme Tools?")) << app.pty->Text();
  ASSERT_TRUE(app.Type("y", "Signed out of Acme Tools. See you soon.")) << app.pty->Text();
  EXPECT_TRUE(app.pty->WaitFor("server 127.0.0.1:")) << "the sign-in screen on the dev server";

  ASSERT_TRUE(app.Type(std::string(DevServer::kOwner) + "\r", "Password"));
  ASSERT_TRUE(app.Type(std::string(DevServer::kPassword) + "\r", "Welcome, Acme Tools."))
      << app.pty->Text();
  // Searched in the raw output, escapes included, so the password cannot hide between colour
  // codes.
  EXPECT_EQ(app.pty->Raw().find(DevServer::kPassword), std::string::npos)
      << "the password is never drawn";

  app.pty->Write("q");
  EXPECT_EQ(app.pty->Wait(), 0) << app.pty->Text();
  app.ExpectTerminalRestored();
  EXPECT_EQ(testing::ReadFile(app.dir.File("stderr")), "");

  // The new sign-in was saved.
  base::MapEnv env({{"TALLYBROOK_CONFIG", app.configPath}});
  // Reads the file the app wrote through an environment that holds only the config path.
  auto cfg = config::Load(env);
  ASSERT_TRUE(cfg);
  // A single account after signing out and back in: the fresh sign-in is saved as one entry.
  ASSERT_EQ(cfg->Accounts.size(), 1u);
  EXPECT_EQ(cfg->Accounts[0].Email, DevServer::kOwner);
}

// --account starts the app as the saved account it names, not the current one, and one that
// names none is refused before anything is drawn; --server picks the account saved on it, or
// the sign-in screen there when there is none.
TEST(AppPty, TheAccountAndServerFlagsPickWhoTheAppIs) {
  const DevServer& server = testing::SharedDevServer();
  // A viewer account on the same server, built from the owner template by changing the token,
  // e-mail and role.
  auto viewer = Saved(server.URL(), server.Token(DevServer::kViewer));
  viewer.Email = DevServer::kViewer;
  viewer.Role = "Viewer";
  {
    AppRun app;
    config::Config cfg(app.configPath);
    cfg.Upsert(viewer);
    cfg.Upsert(Saved(server.URL(), server.Token()));  // the owner is current
    ASSERT_TRUE(cfg.Save());
    // The owner is current, so a header showing the viewer's e-mail proves --account chose the
    // account.
    app.Start(server.URL(), {"--account", DevServer::kViewer});
    ASSERT_TRUE(app.pty->WaitFor(std::string("Acme Tools · Growth · ") + DevServer::kViewer))
        << app.pty->Text() << testing::ReadFile(app.dir.File("stderr"));
    app.pty->Write("q");
    EXPECT_EQ(app.pty->Wait(), 0) << app.pty->Text();

    AppRun refused;
    refused.Save(viewer);
    refused.Start(server.URL(), {"--account", "nobody@acme.test"});
    // Status 1 comes through the shell's `exit $s`; no alternate-screen switch in the output means
    // the refusal came before anything was drawn.
    EXPECT_EQ(refused.pty->Wait(), 1) << refused.pty->Text();
    EXPECT_EQ(refused.pty->Raw().find("\x1b[?1049h"), std::string::npos) << "nothing drawn";
    EXPECT_NE(testing::ReadFile(refused.dir.File("stderr"))
                  .find("No saved account matches \"nobody@acme.test\""),
              std::string::npos)
        << testing::ReadFile(refused.dir.File("stderr"));
  }
  {
    AppRun app;
    app.Save(Saved(server.URL(), server.Token()));
    // The only saved account is on the dev server, so a --server naming another address should
    // lead to the sign-in screen there instead of the saved organization.
    app.Start(server.URL(), {"--server", "http://127.0.0.1:1"});
    ASSERT_TRUE(app.pty->WaitFor("server 127.0.0.1:1")) << "not the saved account's server\n"
                                                        << app.pty->Text();
    EXPECT_EQ(app.pty->Text().find("Acme Tools · Growth"), std::string::npos);
    // Escape on the sign-in screen ends the app with status 0.
    app.pty->Write("\x1b");
    EXPECT_EQ(app.pty->Wait(), 0) << app.pty->Text();
  }
}

TEST(AppPty, CreateProductPolicyAndAPIKeyThenRevokeTheKey) {
  // A private dev server, since this test creates records that would change counts seen by other
  // tests.
  DevServer server;
  const std::string token = server.Token();
  AppRun app;
  app.Save(Saved(server.URL(), token));
  app.Start(server.URL());
  ASSERT_TRUE(app.pty->WaitFor("Acme Tools · Growth · owner@acme.test")) << app.pty->Text();

  ASSERT_TRUE(app.Type("p", "a product is the app you sell")) << app.pty->Text();
  ASSERT_TRUE(app.Type("n", "Product name")) << app.pty->Text();
  ASSERT_TRUE(app.Type("Pty Product\r", "Description")) << app.pty->Text();
  ASSERT_TRUE(app.Type("\r", "Created Pty Product. Open it (enter) and add a policy (n)."))
      << app.pty->Text();
  // The toast comes before the reloaded list: a quick typist waits for the list as a user would.
  ASSERT_TRUE(
      app.WaitForAfter(0, std::to_string(ServerCount(server, token, "/products")) + " products"))
      << app.pty->Text();
  // The filter narrows the list to the new product and the enters lead to its page, shown by the
  // breadcrumb.
  ASSERT_TRUE(app.Type("/pty product\r\r", "products › Pty Product")) << app.pty->Text();
  ASSERT_TRUE(app.Type("n", "New policy for Pty Product")) << app.pty->Text();
  // The three enters accept the offered values until the duration field; the policy line checked
  // below shows what those values are.
  ASSERT_TRUE(app.Type("\r\r\r", "Duration in days")) << app.pty->Text();
  ASSERT_TRUE(app.Type("\r", "Created policy Pro. Press i to issue a license with it."))
      << app.pty->Text();
  EXPECT_TRUE(app.WaitForAfter(0, "Subscription · 2 machines · 365 days")) << app.pty->Text();
  const std::string products = server.Call("GET", "/products", "", token);
  ASSERT_NE(products.find("Pty Product"), std::string::npos) << products;

  ASSERT_TRUE(app.Type("\x1b", "a product is the app you sell")) << app.pty->Text();
  ASSERT_TRUE(app.Type("k", "active keys")) << app.pty->Text();
  ASSERT_TRUE(app.Type("n", "Name this key")) << app.pty->Text();
  ASSERT_TRUE(app.Type("pty-ci\r", "API key “pty-ci”")) << app.pty->Text();
  EXPECT_TRUE(app.WaitForAfter(0, "Copy it now: it won't be shown again.")) << app.pty->Text();
  // Closing the secret shows the list as reloaded behind it.
  app.pty->Write("\r");
  // Counted after the key was created, and without revoked keys, so the number must match the
  // reloaded list.
  ASSERT_TRUE(app.WaitForAfter(
      0, std::to_string(ServerCount(server, token, "/api-keys", "revokedAt")) + " active keys"))
      << app.pty->Text();
  ASSERT_TRUE(app.Type("/pty-ci\r", "pty-ci")) << app.pty->Text();
  ASSERT_TRUE(app.Type("x", "Revoke API key “pty-ci”?")) << app.pty->Text();
  ASSERT_TRUE(app.Type("y", "Revoked pty-ci.")) << app.pty->Text();
  const std::string keys = server.Call("GET", "/api-keys", "", token);
  // The text from the key's name to the next closing brace is taken as that key's record, and it
  // must carry revokedAt once revoked.
  const auto at = keys.find("pty-ci");
  ASSERT_NE(at, std::string::npos) << keys;
  const auto end = keys.find('}', at);
  EXPECT_NE(keys.substr(at, end - at).find("revokedAt"), std::string::npos) << keys;

  app.pty->Write("q");
  EXPECT_EQ(app.pty->Wait(), 0) << app.pty->Text();
  app.ExpectTerminalRestored();
}

// A private dev server, since a licence is issued and its state changed.
TEST(AppPty, IssueALicenseFromTheOverviewThenSuspendReinstateAndOpenIt) {
  DevServer server;
  const std::string token = server.Token();
  AppRun app;
  app.Save(Saved(server.URL(), token));
  app.Start(server.URL());
  ASSERT_TRUE(app.pty->WaitFor("Here's Acme Tools.")) << app.pty->Text();
  ASSERT_TRUE(app.pty->WaitFor("RECENTLY ISSUED")) << app.pty->Text();
  EXPECT_TRUE(app.pty->WaitFor("› Issue a license")) << app.pty->Text();

  ASSERT_TRUE(app.Type("i", "Product and policy")) << app.pty->Text();
  ASSERT_TRUE(app.Type("\r", "Customer email")) << app.pty->Text();
  ASSERT_TRUE(app.Type("pty.buyer@example.test\r", "Customer name")) << app.pty->Text();
  // No clipboard tool runs here (no display): the terminal is handed the key instead.
  ASSERT_TRUE(
      app.Type("Pty Buyer\r", "to pty.buyer@example.test. Key sent to your terminal's clipboard."))
      << app.pty->Text();
  // The overview reloads: the new licence heads the recently issued block.
  EXPECT_TRUE(app.WaitForAfter(0, "pty.buyer@example.test    ● active")) << app.pty->Text();
  const std::string email = "pty.buyer@example.test";
  // Read back from the server after the screen confirmed it; the server writes states in capitals
  // ("ACTIVE") where the screen writes "● active".
  ServerLicense issued = LicenseFor(server, token, email);
  ASSERT_FALSE(issued.id.empty()) << server.Call("GET", "/licenses", "", token);
  EXPECT_EQ(issued.status, "ACTIVE");
  // The key as the list draws it, used to find the row and to match the confirmations.
  const std::string masked = ui::Mask(issued.key);

  ASSERT_TRUE(app.Type("l", "keys masked, v shows one")) << app.pty->Text();
  ASSERT_TRUE(app.Type("/pty.buyer\r", masked)) << app.pty->Text();
  ASSERT_TRUE(app.Type("s", "Suspend " + masked + "?")) << app.pty->Text();
  // Each state key acts on the row as reloaded after the previous one, so wait for the row.
  size_t mark = app.pty->Raw().size();
  ASSERT_TRUE(app.Type("y", masked + " is now suspended.")) << app.pty->Text();
  ASSERT_TRUE(app.WaitForAfter(mark, "● suspended")) << app.pty->Text();
  // The server's state is checked after each step, not only the screen's.
  EXPECT_EQ(LicenseFor(server, token, email).status, "SUSPENDED");
  mark = app.pty->Raw().size();
  ASSERT_TRUE(app.Type("s", masked + " is now active.")) << app.pty->Text();
  ASSERT_TRUE(app.WaitForAfter(mark, "● active")) << app.pty->Text();
  EXPECT_EQ(LicenseFor(server, token, email).status, "ACTIVE");

  ASSERT_TRUE(app.Type("\r", "licenses › " + masked)) << app.pty->Text();
  EXPECT_TRUE(app.WaitForAfter(0, "MACHINES  0 of")) << app.pty->Text();
  EXPECT_TRUE(app.WaitForAfter(0, "Pty Buyer")) << app.pty->Text();

  app.pty->Write("q");
  EXPECT_EQ(app.pty->Wait(), 0) << app.pty->Text();
  app.ExpectTerminalRestored();
}

// A listening socket that is never served: requests to it wait for their time limit.
struct SilentServer {
  // -1 and 0 until the constructor has opened and bound the socket.
  int fd = -1;
  int port = 0;
  SilentServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is zeroed, so the port is 0 and the system picks a free one; getsockname reads
    // it back afterwards.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Connections complete in the listen queue but are never accepted or read, so each request
    // waits for its time limit.
    listen(fd, 16);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  // Closed only when the test ends, after both runs of the loop.
  ~SilentServer() { close(fd); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST(AppPty, SilentServerStillQuitsAtOnce) {
  SilentServer silent;
  // Both the q key and ctrl+c must end the app promptly.
  for (const std::string quit : {"q", "\x03"}) {
    AppRun app;
    // The token only has to be present; the server never answers, so nothing judges it.
    app.Save(Saved(silent.URL(), "token-that-is-never-checked"));
    app.Start(silent.URL());
    ASSERT_TRUE(app.pty->WaitFor("Loading your organization…")) << app.pty->Text();
    // Typing stays live while the request waits.
    EXPECT_TRUE(app.Type("a", "ACCOUNTS ON THIS COMPUTER")) << app.pty->Text();
    EXPECT_TRUE(app.Type("o", "Loading your organization…")) << app.pty->Text();
    // Timed from the key press: Wait allows five seconds, but the app must be gone within three.
    const auto start = std::chrono::steady_clock::now();
    app.pty->Write(quit);
    int status = app.pty->Wait(std::chrono::seconds(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
        << "quitting does not wait for the request";
    EXPECT_EQ(status, 0) << app.pty->Text();
    app.ExpectTerminalRestored();
  }
}

// Runs the binary without a pseudo-terminal: it must print its help, exit with 0 and never switch
// to the alternate screen.
TEST(AppPty, NotATerminalPrintsHelp) {
  TempDir dir;
  testing::RunOptions opts;
  opts.env = {{"PATH", "/usr/bin:/bin"}, {"TALLYBROOK_CONFIG", dir.File("config.json")}};
  auto r = testing::RunProgram(TALLYBROOK_BIN, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Run tallybrook on its own to open the interactive app"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("\x1b[?1049h"), std::string::npos);
}

}  // namespace
}  // namespace tallybrook
