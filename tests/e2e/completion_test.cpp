// The completion scripts in real shells: bash (and zsh and fish, installed by
// scripts/install-deps), with the values the program answers from the tree, the saved
// accounts and the server.

#include <gtest/gtest.h>

#include <algorithm>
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
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

// Splits text at each newline and drops the newline itself. A final newline adds no empty last
// piece, because the loop stops once start reaches the end. For example, "a\nb\n" gives {"a","b"}
// and "a\n\nb" gives {"a","","b"}. Empty text gives {}, but "\n" alone gives {""}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// True only for an element equal to w, not for one that merely contains it.
bool has(const std::vector<std::string>& v, const std::string& w) {
  return std::find(v.begin(), v.end(), w) != v.end();
}

// rfind(prefix, 0) == 0 is a starts-with test. The result is true if any element begins with
// prefix, and false for an empty vector.
bool hasPrefix(const std::vector<std::string>& v, const std::string& prefix) {
  return std::any_of(v.begin(), v.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// An organization of its own with one product, policy, licence and API key, whose names have
// blanks in them as real ones do.
class CompletionE2E : public ::testing::Test {
 protected:
  // Builds the data the completion cases expect: one licence left active, one revoked, and one API
  // key. The revoked licence is issued second, which the "newest first" case in Bash relies on.
  static void SetUpTestSuite() {
    server = &testing::SharedDevServer();
    auto org = testing::NewOrganization(*server, "Shell Co", "owner@shell.test", "Shell Editor",
                                        "Team Plan");
    ASSERT_TRUE(org.ok()) << org.error().Text();
    token = new std::string(org->token);
    auto c = api::Client::New(server->URL(), *token);
    auto active = c.IssueLicense(org->policy.ID, "active@shell.test", "");
    auto revoked = c.IssueLicense(org->policy.ID, "revoked@shell.test", "");
    ASSERT_TRUE(active.ok() && revoked.ok());
    ASSERT_TRUE(c.LicenseAction(revoked->ID, "revoke").ok());
    // Keeps the part of each key before its first '-', so "ABCD-EFGH" gives "ABCD". The Bash cases
    // expect exactly these groups as the licence candidates.
    activeGroup = new std::string(active->Key.substr(0, active->Key.find('-')));
    revokedGroup = new std::string(revoked->Key.substr(0, revoked->Key.find('-')));
    ASSERT_TRUE(c.CreateAPIKey("ci runner").ok());
  }
  static void TearDownTestSuite() {
    delete token;
    delete activeGroup;
    delete revokedGroup;
  }

  // PATH starts with the directory of the built binary, so a script that calls tallybrook by name
  // runs this build. For example, "/b/out/tallybrook" gives "/b/out". The config path lies inside
  // this test's own temporary directory.
  std::map<std::string, std::string> env() const {
    const std::string bin = TALLYBROOK_BIN;
    return {{"PATH", bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin"},
            {"TALLYBROOK_TOKEN", *token},
            {"TALLYBROOK_SERVER", server->URL()},
            {"TALLYBROOK_CONFIG", dir.File("none/config.json")}};
  }
  // Asks the binary for the completion script of the given shell and writes it to a file that the
  // shell under test can source. A nonzero status is reported, but the file is still written and
  // its path returned.
  std::string script(const std::string& shell) const {
    auto r = RunProgram(TALLYBROOK_BIN, {.args = {"completion", shell}, .env = env()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string path = dir.File("completion." + shell);
    WriteFile(path, r.out);
    return path;
  }
  // `command -v` exits 0 only when the shell is found on /usr/bin:/bin. The zsh and fish tests use
  // this to skip rather than fail.
  static bool installed(const std::string& shell) {
    return RunProgram("/bin/sh",
                      {.args = {"-c", "command -v " + shell}, .env = {{"PATH", "/usr/bin:/bin"}}})
               .status == 0;
  }

  static const DevServer* server;
  static std::string* token;
  static std::string* activeGroup;
  static std::string* revokedGroup;
  TempDir dir;
};

const DevServer* CompletionE2E::server = nullptr;
std::string* CompletionE2E::token = nullptr;
std::string* CompletionE2E::activeGroup = nullptr;
std::string* CompletionE2E::revokedGroup = nullptr;

// Words as bash splits them (at "=" too) and the index of the word under the cursor.
struct BashCase {
  // Text placed as is inside COMP_WORDS=( ), so '' is an empty word under the cursor and a lone
  // "=" is a word of its own.
  std::string words;
  // A 0-based index into COMP_WORDS. In "tallybrook policies create --type = su" the words are
  // numbered 0 to 5, so "su" is 5.
  int cword;
  std::vector<std::string> want;  // exactly, in order; empty: see the test
};

TEST_F(CompletionE2E, Bash) {
  const std::string file = script("bash");
  const BashCase cases[] = {
      {"tallybrook lic", 1, {"licenses"}},
      {"tallybrook policies create --type ''", 4, {"subscription", "perpetual", "trial"}},
      {"tallybrook policies create --type = su", 5, {"subscription"}},
      {"tallybrook policies create --type =", 4, {"subscription", "perpetual", "trial"}},
      {"tallybrook licenses --status =", 3, {"active", "suspended", "revoked", "expired"}},
      {"tallybrook licenses --product = ''", 4, {"Shell\\ Editor"}},
      {"tallybrook licenses --product Shell", 3, {"Shell\\ Editor"}},
      {"tallybrook licenses issue --policy ''", 4, {"Team\\ Plan"}},
      {"tallybrook keys revoke ''", 3, {"ci\\ runner"}},
      {"tallybrook licenses suspend ''", 3, {*activeGroup}},
      {"tallybrook licenses show ''", 3, {*revokedGroup, *activeGroup}},  // newest first
      {"tallybrook licenses show X ''", 4, {}},
      {"tallybrook help licenses sh", 3, {"show"}},
  };
  // Each case sources the script, sets COMP_WORDS and COMP_CWORD the way bash completion would,
  // calls the completion function and prints each reply on its own line.
  for (const auto& c : cases) {
    const std::string run = "source " + file + "\nCOMP_WORDS=(" + c.words +
                            "); COMP_CWORD=" + std::to_string(c.cword) +
                            "; _tallybrook_complete; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    auto r = RunProgram("/bin/bash", {.args = {"-c", run}, .env = env()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Any text on standard error fails the case, even when the replies are right.
    EXPECT_EQ(r.err, "") << c.words;
    std::vector<std::string> got = lines(r.out);
    // An empty COMPREPLY still makes printf print one newline, which lines turns into {""}. It is
    // cleared so that an empty want matches.
    if (got == std::vector<std::string>{""}) got.clear();
    EXPECT_EQ(got, c.want) << c.words;
  }
}

// In an interactive bash, readline splits the word at "=" and puts the reply after it.
TEST_F(CompletionE2E, BashPutsTheValueRightAfterTheEqualsSign) {
  const std::string file = script("bash");
  // HOME points at the temporary directory and INPUTRC at /dev/null, so no personal startup files
  // or readline settings change what Tab does. PS1 gives a known prompt.
  auto e = env();
  e["HOME"] = dir.path();
  e["INPUTRC"] = "/dev/null";
  e["TERM"] = "dumb";
  e["PS1"] = "$ ";
  struct Case {
    std::string typed;
    std::string line;  // the command line after Tab
  };
  const Case cases[] = {
      {"tallybrook licenses --product=", "tallybrook licenses --product=Shell\\ Editor "},
      {"tallybrook licenses --status=ex", "tallybrook licenses --status=expired "},
      {"tallybrook policies create --type=pe", "tallybrook policies create --type=perpetual "},
  };
  for (const auto& c : cases) {
    // An interactive bash without startup files, so the Tab goes through readline's own completion
    // rather than a direct call of the function.
    testing::PtyProcess bash("/bin/bash", {"--norc", "--noprofile", "-i"}, e);
    bash.Write("source " + file + "\n");
    bash.Write(c.typed + "\t");
    // The expected line ends with the blank that readline adds after a single completion. A match
    // therefore means exactly one candidate was inserted.
    EXPECT_TRUE(bash.WaitFor(c.line)) << c.typed << "\n" << bash.Text();
    // A "==" would mean the reply brought its own "=" and was inserted after the one already
    // typed.
    EXPECT_EQ(bash.Text().find("=="), std::string::npos) << bash.Text();
    // The shell is ended with exit so that Wait can check it finished with status 0.
    bash.Write(
        "\x15"
        "exit\n");
    EXPECT_EQ(bash.Wait(), 0);
  }
}

// Where a value or an argument is expected, no "-" or "--" is offered for bash to insert.
TEST_F(CompletionE2E, BashOffersNoDashWhereAValueIsExpected) {
  const std::string file = script("bash");
  for (const char* words :
       {"tallybrook licenses revoke ''", "tallybrook licenses ''", "tallybrook ''",
        "tallybrook licenses --search ''", "tallybrook --account ''"}) {
    // COMP_CWORD is computed as the last index of the array, so each case completes its final
    // word. For example, "tallybrook ''" has 2 words, which gives 1.
    const std::string run = "source " + file + "\nCOMP_WORDS=(" + words +
                            "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tallybrook_complete; "
                            "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    auto r = RunProgram("/bin/bash", {.args = {"-c", run}, .env = env()});
    // rfind('-', 0) == 0 holds only for a reply that starts with '-'. Every reply, including "--"
    // forms, must fail it.
    for (const auto& w : lines(r.out)) EXPECT_NE(w.rfind('-', 0), 0u) << words << ": " << w;
  }
}

TEST_F(CompletionE2E, Zsh) {
  // GTEST_SKIP marks the test as skipped instead of passing or failing.
  if (!installed("zsh")) GTEST_SKIP() << "zsh is not installed";
  const std::string file = script("zsh");
  // The completion system's pieces the script uses, standing in for an interactive shell.
  const std::string run =
      "compdef() { :; }\n"
      "_describe() { print -rl -- \"${(@P)4}\"; }\n"
      "source " +
      file +
      "\n"
      "words=(tallybrook policies create --type=t); CURRENT=4; _tallybrook\n"
      "words=(tallybrook keys revoke ''); CURRENT=4; _tallybrook\n"
      "words=(tallybrook licenses re); CURRENT=3; _tallybrook\n";
  // zsh -f reads no startup files, so only the stubs and the sourced script define the completion
  // functions.
  auto r = RunProgram("/usr/bin/zsh", {.args = {"-f", "-c", run}, .env = env()});
  EXPECT_EQ(r.err, "");
  const auto got = lines(r.out);
  // The value completion keeps the flag it completes, so "--type=t" must come back whole as
  // "--type=trial".
  EXPECT_TRUE(has(got, "--type=trial")) << r.out;
  // Each value with its description, as _describe takes them.
  EXPECT_TRUE(hasPrefix(got, "ci runner:")) << r.out;
  // "licenses re" with CURRENT=3 must offer the subcommand revoke with a description after the
  // colon.
  EXPECT_TRUE(hasPrefix(got, "revoke:")) << r.out;
}

TEST_F(CompletionE2E, Fish) {
  if (!installed("fish")) GTEST_SKIP() << "fish is not installed";
  const std::string file = script("fish");
  const struct {
    std::string line;
    std::string want;  // a candidate offered, before its description
  } cases[] = {
      {"tallybrook licenses rev", "revoke"},
      {"tallybrook policies create --type=su", "--type=subscription"},
      {"tallybrook licenses --product Sh", "Shell Editor"},
      {"tallybrook licenses reinstate ", ""},
  };
  for (const auto& c : cases) {
    // complete -C prints the candidates fish would offer for the quoted line, one per line, each
    // optionally followed by a tab and a description.
    auto r = RunProgram(
        "/usr/bin/fish",
        {.args = {"--no-config", "-c", "source " + file + "; complete -C '" + c.line + "'"},
         .env = env()});
    EXPECT_EQ(r.err, "") << c.line;
    std::vector<std::string> got;
    for (const auto& l : lines(r.out)) {
      // Empty lines are dropped, and each candidate keeps only the text before its tab.
      if (!l.empty()) got.push_back(l.substr(0, l.find('\t')));
    }
    // An empty want means the line must produce no candidates at all, not merely lack a particular
    // one.
    if (c.want.empty()) {
      EXPECT_EQ(got, std::vector<std::string>{}) << c.line << ": " << r.out;
    } else {
      EXPECT_TRUE(has(got, c.want)) << c.line << ": " << r.out;
    }
  }
}

}  // namespace
}  // namespace tallybrook
