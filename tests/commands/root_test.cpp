/*
 * Tests the root command: the version line, help text and its layout, one-line parser errors,
 * building only the branch a command line names, the mapping of results to exit statuses, JSON
 * printing and line output. Most tests run the program in-process through InProcess and compare
 * what it wrote to out and err. RootTest forces the Ascii colour profile before each test, so all
 * output is plain text.
 */
#include "commands/root.h"

#include <gtest/gtest.h>

#include "api/records.h"
#include "base/version.h"
#include "commands/output.h"
#include "commands/session.h"
#include "support/cli.h"
#include "support/process.h"
#include "term/color.h"
#include "term/form.h"

namespace tallybrook::commands {
namespace {

using testing::InProcess;

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override { term::SetProfile(term::Profile::Ascii); }
};

TEST_F(RootTest, VersionPrintsNameAndVersion) {
  InProcess p;
  EXPECT_EQ(p.Run({"--version"}), 0);
  EXPECT_EQ(p.out.str(), std::string("tallybrook ") + base::kVersion + "\n");
  EXPECT_EQ(p.err.str(), "");
}

TEST_F(RootTest, RootHelpHasLongTextExamplesAndGroupsInOrder) {
  InProcess p;
  // With no arguments the root prints its help and exits 0.
  ASSERT_EQ(p.Run({}), 0);
  const std::string help = p.out.str();
  // rfind with position 0 is a starts-with check on the whole help text.
  EXPECT_EQ(
      help.rfind("● tallybrook  license management from your terminal\n\nRun tallybrook on its "
                 "own to open the interactive app, or use the commands below.\n",
                 0),
      0u)
      << help;
  // The explanation column starts after the 40th character.
  EXPECT_NE(help.find("\n  tallybrook login                      sign in (opens a short form)\n"),
            std::string::npos);
  EXPECT_NE(
      help.find("\n  tallybrook keys create --name ci      create an API key for your app or CI\n"),
      std::string::npos);
  // Group headings are printed in a fixed order, Account before Manage your organization.
  const auto account = help.find("\nAccount\n");
  const auto manage = help.find("\nManage your organization\n");
  ASSERT_NE(account, std::string::npos);
  ASSERT_NE(manage, std::string::npos);
  EXPECT_LT(account, manage);
  // Alphabetical within the group.
  EXPECT_LT(help.find("  completion"), help.find("  help "));
  for (const char* flag :
       {"--json ", "--account string", "--server string", "-h, --help", "-v, --version"}) {
    EXPECT_NE(help.find(flag), std::string::npos) << flag;
  }
  EXPECT_NE(help.find("API server for login and signup (default https://"), std::string::npos);
  // Output that is not a terminal carries no escape character at all.
  EXPECT_EQ(help.find('\x1b'), std::string::npos) << "plain text when not a terminal";
}

// The error goes to err as a single line starting with ✗. Status is 1, and nothing, not even
// usage, goes to out.
TEST_F(RootTest, ParserErrorsAreOneLineWithACrossAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"frobnicate"}, "✗ Unknown command \"frobnicate\" for \"tallybrook\"\n"},
      {{"--bogus"}, "✗ Unknown flag: --bogus\n"},
      {{"completion", "bash", "extra"}, "✗ Accepts at most 0 arg(s), received 1\n"},
      {{"help", "nothing"}, "✗ Unknown help topic \"nothing\"\n"},
  };
  for (const auto& c : cases) {
    InProcess p;
    EXPECT_EQ(p.Run(c.args), 1) << c.args[0];
    EXPECT_EQ(p.err.str(), c.err);
    EXPECT_EQ(p.out.str(), "") << "no usage text follows an error";
  }
}

TEST_F(RootTest, HelpCommandAndHelpFlagShowTheSameText) {
  InProcess a, b;
  ASSERT_EQ(a.Run({"help", "completion"}), 0);
  ASSERT_EQ(b.Run({"completion", "--help"}), 0);
  EXPECT_EQ(a.out.str(), b.out.str());
  EXPECT_NE(a.out.str().find("Available Commands:\n  bash"), std::string::npos) << a.out.str();
  EXPECT_NE(a.out.str().find("Global Flags:\n"), std::string::npos);
}

// Depth-first walk that records cmd's own path and then every descendant's. at is a per-call copy,
// and push/pop restores it between siblings. For completion with a bash child this gives
// {completion} and then {completion, bash}.
void paths(const Command& cmd, std::vector<std::string> at,
           std::vector<std::vector<std::string>>& out) {
  out.push_back(at);
  for (const auto& child : cmd.Children()) {
    at.push_back(child->Name());
    paths(*child, at, out);
    at.pop_back();
  }
}

// A command line that starts with one of the root's commands builds only that command's branch:
// it is picked by exactly the command's names, and every command in it helps as in the tree.
TEST_F(RootTest, ACommandLineBuildsOnlyTheBranchItNames) {
  const base::MapEnv env;
  Context ctx(env);
  // The full tree, built without a first argument, is the reference every branch is compared with.
  auto full = newRoot(ctx);
  size_t branches = 0;
  for (const auto& top : full->Root().Children()) {
    std::vector<std::string> names = top->Definition().aliases;
    names.insert(names.begin(), top->Name());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      // Building from the first word of a command line. The help command still gets the whole
      // tree, since it can describe any command.
      auto only = newRoot(ctx, name);
      if (top->Name() == "help") {
        EXPECT_EQ(only->Root().Children().size(), full->Root().Children().size());
        continue;
      }
      ASSERT_EQ(only->Root().Children().size(), 1u);
      EXPECT_EQ(only->Root().Children()[0]->Name(), top->Name());
      std::vector<std::vector<std::string>> below;
      paths(*top, {top->Name()}, below);
      for (const auto& path : below) {
        Command* want = full->Lookup(path);
        Command* got = only->Lookup(path);
        ASSERT_NE(got, nullptr) << path.back();
        // Every command in the branch must exist and render help identical to the full tree's.
        EXPECT_EQ(only->Help(*got), full->Help(*want)) << path.back();
      }
    }
    ++branches;
  }
  EXPECT_GT(branches, 10u);
  // Anything else, the root's own flags included, builds the whole tree.
  for (const char* first : {"", "--json", "licences", "__complete"}) {
    EXPECT_EQ(newRoot(ctx, first)->Root().Children().size(), full->Root().Children().size())
        << first;
  }
}

TEST_F(RootTest, ReportMapsErrorsToStatuses) {
  InProcess p;
  // Success maps to 0. The user-aborted error maps to 130 with "Cancelled." even when wrapped in
  // another error.
  EXPECT_EQ(report(p.ctx, base::Result<void>()), 0);
  EXPECT_EQ(report(p.ctx, base::Error::Wrap("picking", term::ErrUserAborted())), 130);
  EXPECT_EQ(p.err.str(), "Cancelled.\n");
  // Clears err so the next check sees only the next message.
  p.err.str("");
  // Escape sequences a server put into a message are made harmless.
  EXPECT_EQ(report(p.ctx, base::Error("bad \x1b]0;owned\a name")), 1);
  EXPECT_EQ(p.err.str().find('\x1b'), std::string::npos);
  // Any other error exits 1, printed after ✗ with its first letter capitalised ("bad" becomes
  // "Bad") and the escape removed.
  EXPECT_EQ(p.err.str().rfind("✗ Bad ", 0), 0u);
}

TEST_F(RootTest, PrintJSONEscapesHTMLCharacters) {
  InProcess p;
  api::Product product;
  product.ID = "p1";
  product.Name = "Tom & Jerry <Pro>";
  ASSERT_TRUE(printJSON(p.ctx, product).ok());
  const std::string out = p.out.str();
  EXPECT_NE(out.find("\"name\": \"Tom \\u0026 Jerry \\u003cPro\\u003e\""), std::string::npos)
      << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.rfind("{\n  \"id\": \"p1\",", 0), 0u) << out;
}

TEST_F(RootTest, SayJoinsLinesWithOneFinalNewline) {
  InProcess p;
  // An empty entry becomes a blank line, and only one newline follows the last entry.
  say(p.ctx, {"one", "", "three"});
  EXPECT_EQ(p.out.str(), "one\n\nthree\n");
}

// Each shell's script must call the program back through its __complete entry point.
TEST_F(RootTest, CompletionScriptsAskTheProgram) {
  for (const char* shell : {"bash", "zsh", "fish"}) {
    InProcess p;
    ASSERT_EQ(p.Run({"completion", shell}), 0) << shell;
    EXPECT_NE(p.out.str().find("tallybrook __complete"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace tallybrook::commands
