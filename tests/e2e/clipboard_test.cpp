// Every copy of a secret (licences show --copy and issue, keys create) without a clipboard
// program: the terminal's clipboard sequence goes to a terminal only, never into a file or a
// pipe, and the output says whether anything was copied.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "api/client.h"
#include "e2e/organization.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::PtyProcess;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;

constexpr const char* kOSC52 = "\x1b]52;c;";
constexpr const char* kNothing =
    "! Nothing was copied: no clipboard program was found and standard error is not a terminal";

// An organization of its own, so the keys and licences made here show in no other test.
class ClipboardE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = &testing::SharedDevServer();
    auto org =
        testing::NewOrganization(*server, "Clip Co", "owner@clip.test", "Clip Editor", "Clip Plan");
    ASSERT_TRUE(org.ok()) << org.error().Text();
    token = new std::string(org->token);
    policyID = new std::string(org->policy.ID);
  }
  static void TearDownTestSuite() {
    delete token;
    delete policyID;
  }

  std::map<std::string, std::string> env() const {
    return testing::TokenEnvWithoutClipboard(*server, *token, dir.File("none/config.json"));
  }
  api::License issued(const std::string& email) const {
    auto l = api::Client::New(server->URL(), *token).IssueLicense(*policyID, email, "");
    EXPECT_TRUE(l.ok());
    return *l;
  }

  static const DevServer* server;
  static std::string* token;
  static std::string* policyID;
  TempDir dir;
};

const DevServer* ClipboardE2E::server = nullptr;
std::string* ClipboardE2E::token = nullptr;
std::string* ClipboardE2E::policyID = nullptr;

TEST_F(ClipboardE2E, ShowCopyIntoAPipeCopiesNothingAndSaysSo) {
  const api::License l = issued("pipe@x.test");
  auto r = RunProgram(TALLYBROOK_BIN, {.args = {"licenses", "show", l.ID, "--copy"}, .env = env()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find(kOSC52), std::string::npos);
  EXPECT_EQ(r.err.find(l.Key), std::string::npos);
  EXPECT_EQ(r.out.find("on your clipboard"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::string(kNothing) + ".\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("See the key: tallybrook licenses show " + l.ID + " --reveal"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(l.Key), std::string::npos);
}

// At a terminal whose standard error goes to a log, the copies of issue and keys create.
TEST_F(ClipboardE2E, CopiesAtATerminalWithStandardErrorInAFile) {
  struct Case {
    std::vector<std::string> args;
    std::string done;     // the command's success line
    std::string nothing;  // the line that replaces the clipboard note
  };
  const Case cases[] = {
      {{"licenses", "issue", "--policy", "Clip Plan", "--email", "log@x.test"},
       "Issued a",
       std::string(kNothing) + "."},
      {{"keys", "create", "--name", "logged"},
       "Created API key logged",
       std::string(kNothing) + "; copy the key from above."},
  };
  for (const auto& c : cases) {
    const std::string log = dir.File("stderr.log");
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>" + log, TALLYBROOK_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    PtyProcess pty("/bin/sh", args, env());
    ASSERT_TRUE(pty.WaitFor(c.done)) << pty.Text();
    EXPECT_EQ(pty.Wait(), 0) << pty.Text();
    EXPECT_NE(pty.Text().find(c.nothing), std::string::npos) << pty.Text();
    EXPECT_EQ(pty.Text().find("on your clipboard"), std::string::npos) << pty.Text();
    EXPECT_EQ(pty.Raw().find(kOSC52), std::string::npos);
    EXPECT_EQ(ReadFile(log).find(kOSC52), std::string::npos) << c.done;
  }
}

TEST_F(ClipboardE2E, ShowCopyAtATerminalAsksTheTerminalToCopy) {
  const api::License l = issued("tty@x.test");
  PtyProcess pty(TALLYBROOK_BIN, {"licenses", "show", l.ID, "--copy"}, env());
  ASSERT_TRUE(pty.WaitFor("The full key is on your clipboard.")) << pty.Text();
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  EXPECT_NE(pty.Raw().find(kOSC52), std::string::npos);
}

}  // namespace
}  // namespace tallybrook
