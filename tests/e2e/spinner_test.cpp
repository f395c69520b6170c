// A slow request shows a spinner on standard error when that is a terminal, and the spinner is
// gone before the result is printed; files and pipes never get it.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::PtyProcess;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;

constexpr const char* kLabel = "Loading products…";
constexpr const char* kResult = "No products yet.";

class SpinnerE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = &testing::SharedDevServer(); }
  // The product list answers after a second.
  void SetUp() override { server->Fault("GET", "/api/v1/products", 200, "[]", 1000); }
  void TearDown() override { server->ClearFaults(); }

  std::map<std::string, std::string> env() const {
    return {{"TERM", "xterm-256color"},
            {"TALLYBROOK_TOKEN", server->Token()},
            {"TALLYBROOK_SERVER", server->URL()},
            {"TALLYBROOK_CONFIG", dir.File("none/config.json")}};
  }

  static const DevServer* server;
  TempDir dir;
};

const DevServer* SpinnerE2E::server = nullptr;

TEST_F(SpinnerE2E, ShowsOnATerminalAndIsGoneBeforeTheResult) {
  PtyProcess pty(TALLYBROOK_BIN, {"products"}, env());
  ASSERT_TRUE(pty.WaitFor(kResult)) << pty.Text();
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  const std::string& raw = pty.Raw();
  const size_t result = raw.find(kResult);
  const size_t lastFrame = raw.rfind(kLabel);
  ASSERT_NE(lastFrame, std::string::npos) << raw;
  ASSERT_LT(lastFrame, result);
  // The line (glyph, blank, 17 cells of label) is blanked and the cursor back at its start
  // before the result comes.
  const std::string blank = "\r" + std::string(19, ' ') + "\r";
  EXPECT_LT(raw.find(blank, lastFrame), result) << raw;
}

// Under CI the terminal is a log being recorded: no spinner there either.
TEST_F(SpinnerE2E, NeverShowsUnderCI) {
  auto e = env();
  e["CI"] = "true";
  PtyProcess pty(TALLYBROOK_BIN, {"products"}, e);
  ASSERT_TRUE(pty.WaitFor(kResult)) << pty.Text();
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  EXPECT_EQ(pty.Raw().find(kLabel), std::string::npos) << pty.Raw();
}

// Ctrl+C while it spins ends the program with the line blanked, the echoed ^C too.
TEST_F(SpinnerE2E, InterruptClearsTheLine) {
  server->Fault("GET", "/api/v1/products", 200, "[]", 10000);
  PtyProcess pty(TALLYBROOK_BIN, {"products"}, env());
  ASSERT_TRUE(pty.WaitFor(kLabel)) << pty.Text();
  pty.Write("\x03");
  EXPECT_EQ(pty.Wait(), 130) << pty.Text();
  const std::string& raw = pty.Raw();
  const size_t lastFrame = raw.rfind(kLabel);
  ASSERT_NE(lastFrame, std::string::npos);
  EXPECT_NE(raw.find("\r" + std::string(21, ' ') + "\r", lastFrame), std::string::npos) << raw;
  EXPECT_EQ(raw.find(kResult), std::string::npos);
}

TEST_F(SpinnerE2E, NeverGoesIntoAFileOrAPipe) {
  const std::string log = dir.File("stderr.log");
  PtyProcess pty("/bin/sh", {"-c", "exec \"$0\" products 2>" + log, TALLYBROOK_BIN}, env());
  ASSERT_TRUE(pty.WaitFor(kResult)) << pty.Text();
  EXPECT_EQ(pty.Wait(), 0) << pty.Text();
  EXPECT_EQ(ReadFile(log), "");
  EXPECT_EQ(pty.Raw().find(kLabel), std::string::npos);

  auto piped = RunProgram(TALLYBROOK_BIN, {.args = {"products"}, .env = env()});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_NE(piped.out.find(kResult), std::string::npos);
}

}  // namespace
}  // namespace tallybrook
