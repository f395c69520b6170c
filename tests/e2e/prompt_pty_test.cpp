// Questions and forms on a real pseudo-terminal: what the user sees, what the command gets,
// the exit status, and that the terminal's modes are handed back unchanged.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"

namespace tallybrook {
namespace {

using testing::PtyProcess;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;

const std::string kDemo = std::string(TEST_BIN_DIR) + "/prompt_demo";

// The demo under a shell that prints `stty -g` before and after it, with its standard error
// sent to a file so it can be told apart from what is drawn.
struct Session {
  TempDir dir;
  std::string errPath = dir.File("stderr");
  PtyProcess pty;

  Session(const std::string& mode, std::map<std::string, std::string> env = {})
      : pty("/bin/sh",
            {"-c", "stty -g; \"$0\" \"$@\" 2>\"$ERRFILE\"; s=$?; stty -g; exit $s", kDemo, mode},
            withDefaults(std::move(env), dir.File("stderr"))) {}

  static std::map<std::string, std::string> withDefaults(std::map<std::string, std::string> env,
                                                         const std::string& errPath) {
    env.emplace("TERM", "xterm-256color");
    env.emplace("PATH", "/usr/bin:/bin");
    env["ERRFILE"] = errPath;
    return env;
  }

  std::string Err() const { return ReadFile(errPath); }

  // The two `stty -g` lines; they must be equal.
  std::vector<std::string> Modes() const {
    std::vector<std::string> out;
    static const std::regex line("(^|\n)([0-9a-f]+(:[0-9a-f]+){10,})(?=\n|$)");
    std::string text = pty.Text();
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
      out.push_back((*it)[2]);
    }
    return out;
  }
};

void ExpectModesRestored(const Session& s) {
  auto modes = s.Modes();
  ASSERT_EQ(modes.size(), 2u) << s.pty.Text();
  EXPECT_EQ(modes[0], modes[1]);
}

TEST(PromptPty, EnterOnAQuestionAnswersNoAndCancels) {
  Session s("confirm");
  ASSERT_TRUE(s.pty.WaitFor("Revoke ABCD-…-WXYZ (ann@example.com)?")) << s.pty.Text();
  EXPECT_TRUE(s.pty.WaitFor("Their app is told REVOKED within seconds."));
  s.pty.Write("\r");
  EXPECT_EQ(s.pty.Wait(), 130) << s.pty.Text();
  EXPECT_EQ(testing::StripEscapes(s.Err()), "Cancelled.\n") << s.Err();
  EXPECT_EQ(s.pty.Text().find("Revoked."), std::string::npos);
  ExpectModesRestored(s);
}

TEST(PromptPty, AnsweringYes) {
  for (const std::string keys : {"y", "\x1b[D\r"}) {  // the y shortcut; left to Yes, enter
    Session s("confirm");
    ASSERT_TRUE(s.pty.WaitFor("(ann@example.com)?")) << s.pty.Text();
    s.pty.Write(keys);
    EXPECT_EQ(s.pty.Wait(), 0) << s.pty.Text();
    EXPECT_TRUE(s.pty.WaitFor("Revoked.", std::chrono::seconds(2))) << s.pty.Text();
    EXPECT_EQ(s.Err(), "");
    ExpectModesRestored(s);
  }
}

TEST(PromptPty, CtrlCLeavesTheFormWithTheTerminalRestored) {
  Session s("form");
  ASSERT_TRUE(s.pty.WaitFor("Name")) << s.pty.Text();
  s.pty.Write("Acme");
  ASSERT_TRUE(s.pty.WaitFor("Acme"));
  s.pty.Write("\x03");
  EXPECT_EQ(s.pty.Wait(), 130) << s.pty.Text();
  EXPECT_NE(s.Err().find("Cancelled."), std::string::npos);
  EXPECT_EQ(s.pty.Text().find("name="), std::string::npos);
  ExpectModesRestored(s);
}

TEST(PromptPty, FillingInATwoPageForm) {
  struct Case {
    std::string name;
    std::vector<std::string> steps;  // written after the text before it shows
    std::string want;
  };
  const std::vector<Case> cases = {
      // A perpetual type hides the days page.
      {"perpetual",
       {"Acme\r", "hunter22\r", "\x1b[B\r"},
       "name=Acme password=hunter22 type=PERPETUAL days=365"},
      {"trial asks the days",
       {"Acme Pro\r", "pw\r", "\x1b[B\x1b[B\r",
        "\x15"
        "30\r"},
       "name=Acme Pro password=pw type=TRIAL days=30"},
  };
  const std::vector<std::string> waits = {"Name", "Password", "Type", "Duration in days"};
  for (const auto& c : cases) {
    Session s("form");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      ASSERT_TRUE(s.pty.WaitFor(waits[i])) << c.name << ": " << s.pty.Text();
      s.pty.Write(c.steps[i]);
    }
    EXPECT_EQ(s.pty.Wait(), 0) << c.name << ": " << s.pty.Text();
    EXPECT_NE(s.pty.Text().find(c.want), std::string::npos) << c.name << ": " << s.pty.Text();
    // The password was drawn masked: it appears only in the demo's own final line.
    std::string text = s.pty.Text();
    std::string password = c.name == "perpetual" ? "hunter22" : "pw";
    EXPECT_EQ(text.find("password=" + password), text.find(password) - 9) << c.name;
    EXPECT_EQ(s.Err(), "") << c.name;
    ExpectModesRestored(s);
  }
}

TEST(PromptPty, RequiredFieldShowsItsErrorAndWaits) {
  Session s("form");
  ASSERT_TRUE(s.pty.WaitFor("Name")) << s.pty.Text();
  s.pty.Write("\r");
  EXPECT_TRUE(s.pty.WaitFor("Name is required")) << s.pty.Text();
  s.pty.Write("\x03");
  EXPECT_EQ(s.pty.Wait(), 130);
}

TEST(PromptPty, CISetAsksNothing) {
  for (const std::string mode : {"confirm", "form"}) {
    Session s(mode, {{"CI", "1"}});
    EXPECT_EQ(s.pty.Wait(), 1) << s.pty.Text();
    std::string text = s.pty.Text();
    EXPECT_EQ(text.find("Revoke"), std::string::npos) << text;
    EXPECT_EQ(text.find("Name"), std::string::npos) << text;
    const std::string want = mode == "confirm"
                                 ? "This needs confirmation: add --yes to run it without a prompt"
                                 : "--name and --type are required when not running in a terminal";
    EXPECT_NE(s.Err().find(want), std::string::npos) << s.Err();
    ExpectModesRestored(s);
  }
}

TEST(PromptPty, RedirectedInputAsksNothing) {
  testing::RunOptions opts;
  opts.args = {"confirm"};
  opts.env = {{"TERM", "xterm-256color"}};
  opts.stdinText = "y\n";  // would answer Yes if asked
  auto f = RunProgram(kDemo, opts);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "");
  EXPECT_EQ(f.err, "✗ This needs confirmation: add --yes to run it without a prompt\n");
}

}  // namespace
}  // namespace tallybrook
