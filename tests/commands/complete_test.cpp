#include "commands/complete.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "support/cli.h"
#include "support/fake_server.h"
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
    // The same e-mail saved for two servers; one whose e-mail would reorder the menu.
    for (const auto& [email, server] : std::vector<std::pair<std::string, std::string>>{
             {"ann@acme.test", "http://127.0.0.1:9"},
             {"bob@tools.test", "http://127.0.0.1:9"},
             {"ann@acme.test", "http://127.0.0.1:8"},
             {"eve\u202e@x.test", "http://127.0.0.1:9"}}) {
      config::Account a;
      a.Server = server;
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
      {{"lic", "--status", ""}, {"active", "suspended", "revoked", "expired"}},
      {{"licenses", "list", "--status", "s"}, {"suspended"}},
      {{"licenses", "--status=r"}, {"--status=revoked"}},
      {{"policies", "create", "--type", ""}, {"subscription", "perpetual", "trial"}},
      {{"policies", "create", "--type=p"}, {"--type=perpetual"}},
      {{"--account", ""},
       {"ann@acme.test @ 127.0.0.1:9", "bob@tools.test", "ann@acme.test @ 127.0.0.1:8"}},
      {{"keys", "--account", "b"}, {"bob@tools.test"}},
      {{"keys", "--account=b"}, {"--account=bob@tools.test"}},
      {{"switch", ""},
       {"ann@acme.test @ 127.0.0.1:9", "bob@tools.test", "ann@acme.test @ 127.0.0.1:8"}},
      {{"logout", "b"}, {"bob@tools.test"}},
      {{"help", "li"}, {"licenses"}},
      {{"help", "keys", ""}, {"list", "create", "revoke"}},
      {{"keys", "create", "--n"}, {"--name"}},
      {{"--vers"}, {"--version"}},
      // No value is known for these, and flags are only offered for a word that starts with "-".
      {{"licenses", "--search", ""}, {}},
      {{"licenses", "-s", ""}, {}},
      {{"keys", "create", "--name", ""}, {}},
      {{"switch", "bob@tools.test", ""}, {}},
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

// A file flag offers what is in the folder typed so far, folders with a "/" after them.
TEST(Complete, FileFlagsOfferTheFilesOfTheFolderTyped) {
  TempDir dir;
  for (const char* name : {"rows.csv", "refs.txt", ".hidden", "sub/inner.csv"}) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
    testing::WriteFile(dir.File(name), "x");
  }
  const std::string d = dir.path() + "/";
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> want;  // exactly, in order
  } cases[] = {
      {{"licenses", "issue", "--from-file", d}, {d + "refs.txt", d + "rows.csv", d + "sub/"}},
      {{"licenses", "revoke", "--from-file", d + "r"}, {d + "refs.txt", d + "rows.csv"}},
      {{"licenses", "suspend", "--from-file=" + d + "s"}, {"--from-file=" + d + "sub/"}},
      {{"licenses", "reinstate", "--from-file", d + "sub/"}, {d + "sub/inner.csv"}},
      {{"licenses", "issue", "--from-file", d + "."}, {d + ".hidden"}},
      {{"api", "/products", "--input", d + "ro"}, {d + "rows.csv"}},
      {{"licenses", "issue", "--from-file", d + "nothing/"}, {}},
  };
  for (const auto& c : cases) {
    InProcess p;
    EXPECT_EQ(offered(p, c.words), c.want) << ::testing::PrintToString(c.words);
  }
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

// What the server knows: each licence by the shortest beginning of its key that names it
// alone, policies of the product named before, and only names that are plain text.
TEST(Complete, ServerValuesNameOneThingEachAndArePlainText) {
  testing::FakeServer server;
  server.SetFallback([](const testing::RecordedRequest& r) {
    if (r.path == "/api/v1/licenses") {
      return testing::Answer::JSON(200, R"([
        {"id":"l1","key":"F1RT-AAAA-BBBB-CCCC","status":"ACTIVE","customerEmail":"a@x.test"},
        {"id":"l2","key":"F1RT-ABCD-BBBB-CCCC","status":"ACTIVE","customerEmail":"b@x.test"},
        {"id":"l3","key":"Z9ZZ-ABCD-BBBB-CCCC","status":"ACTIVE","customerEmail":"c\u009b@x.test"},
        {"id":"l4","key":"F1RT-AAAA-BBBB-CCCD","status":"REVOKED","customerEmail":"d@x.test"}])");
    }
    if (r.path == "/api/v1/products") {
      return testing::Answer::JSON(200, R"([
        {"id":"p1","name":"Acme Editor","code":"AE"},
        {"id":"p2","name":"Tools\u009b[2J","code":"TL"},
        {"id":"p3","name":"Evil\u202eroF","code":"EV"},
        {"id":"p4","name":"Clean","code":"C\u2066X"}])");
    }
    if (r.path == "/api/v1/policies") {
      return testing::Answer::JSON(200, r.query == "productId=p1" ? R"([{"id":"q1","name":"Pro"}])"
                                                                  : R"([{"id":"q1","name":"Pro"},
                                                                        {"id":"q2","name":"Other"}])");
    }
    return testing::Answer::JSON(404, "{}");
  });
  const std::map<std::string, std::string> env{{"TALLYBROOK_TOKEN", "t"},
                                               {"TALLYBROOK_SERVER", server.URL()}};
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> want;
  } cases[] = {
      // l1 and l4 differ only in their last group: by id, not by most of the key.
      {{"licenses", "show", ""}, {"l1", "F1RT-AB", "Z9ZZ", "l4"}},
      {{"licenses", "suspend", ""}, {"l1", "F1RT-AB", "Z9ZZ"}},
      {{"licenses", "--product", ""}, {"Acme Editor", "Clean"}},
      {{"licenses", "issue", "--product", "Acme\\ Editor", "--policy", ""}, {"Pro"}},
      {{"licenses", "issue", "--product=AE", "--policy", ""}, {"Pro"}},
      {{"licenses", "issue", "--policy", ""}, {"Pro", "Other"}},
  };
  for (const auto& c : cases) {
    InProcess p(env);
    EXPECT_EQ(offered(p, c.words), c.want) << ::testing::PrintToString(c.words);
  }
  // Descriptions are cleaned as other outside text is.
  InProcess p(env);
  offered(p, {"licenses", "--product", "Cl"});
  EXPECT_EQ(p.out.str(), "Clean\tC\uFFFDX\n");
  offered(p, {"licenses", "show", "Z"});
  EXPECT_EQ(p.out.str(), "Z9ZZ\tc\uFFFD@x.test\n");
}

}  // namespace
}  // namespace tallybrook::commands
