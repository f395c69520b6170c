#include "commands/complete.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "support/cli.h"
#include "support/process.h"

namespace tallybrook::commands {
namespace {

using testing::InProcess;
using testing::TempDir;

// The words the program offered for the command line, without descriptions.
std::vector<std::string> offered(InProcess& p, std::vector<std::string> words) {
  words.insert(words.begin(), kCompleteWord);
  p.out.str("");
  EXPECT_EQ(p.Run(words), 0);
  EXPECT_EQ(p.err.str(), "");
  std::vector<std::string> out;
  std::string line;
  std::istringstream lines(p.out.str());
  while (std::getline(lines, line)) out.push_back(line.substr(0, line.find('\t')));
  return out;
}

bool has(const std::vector<std::string>& v, const std::string& w) {
  return std::find(v.begin(), v.end(), w) != v.end();
}

// What completes without asking the server: commands, flags, fixed values, saved accounts.
TEST(Complete, OffersWhatTheTreeAndTheSavedAccountsKnow) {
  TempDir dir;
  const std::string path = dir.File("config.json");
  {
    base::MapEnv env({{"TALLYBROOK_CONFIG", path}});
    auto cfg = config::Load(env);
    ASSERT_TRUE(cfg.ok());
    for (const char* email : {"ann@acme.test", "bob@tools.test"}) {
      config::Account a;
      a.Server = "http://127.0.0.1:9";
      a.Email = email;
      a.Token = "t";
      cfg->Upsert(a);
    }
    ASSERT_TRUE(cfg->Save().ok());
  }
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> want;  // exactly, in order
  } cases[] = {
      {{"lic"}, {"licenses"}},
      {{"licenses", "re"}, {"revoke", "reinstate"}},
      {{"lic", "--status", ""}, {"active", "suspended", "revoked"}},
      {{"licenses", "list", "--status", "s"}, {"suspended"}},
      {{"licenses", "--status=r"}, {"--status=revoked"}},
      {{"policies", "create", "--type", ""}, {"subscription", "perpetual", "trial"}},
      {{"policies", "create", "--type=p"}, {"--type=perpetual"}},
      {{"--account", ""}, {"ann@acme.test", "bob@tools.test"}},
      {{"keys", "--account", "b"}, {"bob@tools.test"}},
      {{"keys", "--account=a"}, {"--account=ann@acme.test"}},
      {{"help", "li"}, {"licenses"}},
      {{"help", "keys", ""}, {"list", "create", "revoke"}},
      {{"keys", "create", "--n"}, {"--name"}},
      {{"--vers"}, {"--version"}},
      // No value is known for these, and flags are only offered for a word that starts with "-".
      {{"licenses", "--search", ""}, {}},
      {{"licenses", "-s", ""}, {}},
      {{"keys", "create", "--name", ""}, {}},
      {{"logout", ""}, {}},
      {{"completion", "bash", ""}, {}},
  };
  for (const auto& c : cases) {
    InProcess p({{"TALLYBROOK_CONFIG", path}});
    EXPECT_EQ(offered(p, c.words), c.want) << ::testing::PrintToString(c.words);
  }
}

TEST(Complete, FlagsOnlyForADashAndCommandsOtherwise) {
  InProcess p;
  const auto words = offered(p, {"licenses", "revoke", "-"});
  EXPECT_TRUE(has(words, "--yes"));
  EXPECT_TRUE(has(words, "--json"));
  EXPECT_FALSE(has(words, "--version"));  // the root's only
  const auto root = offered(p, {""});
  EXPECT_TRUE(has(root, "licenses"));
  EXPECT_TRUE(has(root, "login"));
  EXPECT_FALSE(has(root, kCompleteWord));
  for (const auto& w : root) EXPECT_NE(w[0], '-') << w;
}

// The server's values need a session; without one (or with a server that is not there) the
// completion is quietly empty.
TEST(Complete, ServerValuesFailQuietly) {
  const struct {
    std::map<std::string, std::string> env;
  } cases[] = {
      {{{"TALLYBROOK_CONFIG", "/nonexistent/config.json"}}},
      {{{"TALLYBROOK_TOKEN", "t"}, {"TALLYBROOK_SERVER", "http://127.0.0.1:9"}}},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"licenses", "revoke", ""},
          std::vector<std::string>{"licenses", "--product", ""},
          std::vector<std::string>{"keys", "revoke", ""}}) {
      InProcess p(c.env);
      EXPECT_EQ(offered(p, words), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace tallybrook::commands
