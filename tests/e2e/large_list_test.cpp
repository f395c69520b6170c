// An organization whose licence list is longer than 10 MiB: every command that reads the list
// gets all of it, against a dev server of its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/client.h"
#include "base/json.h"
#include "e2e/organization.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::RunProgram;
using testing::TempDir;

// 30,000 generated licences are about 11 MB of JSON; the demo adds its own twelve.
constexpr int kGenerated = 30000;

// Fixture that starts one dev server for the whole suite with kGenerated extra licences, then
// fetches the full list once through the API client as the reference the program's output is
// checked against.
class LargeListE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server, token and reference list are heap-allocated statics shared by every test in the
    // suite; TearDownTestSuite deletes them in the reverse order of creation.
    server = new DevServer({"--licenses", std::to_string(kGenerated)});
    token = new std::string(server->Token());
    // Empty filter arguments ask for every licence, so this is the complete list the command-line
    // program must also reach.
    auto all = api::Client::New(server->URL(), *token).Licenses("", "");
    ASSERT_TRUE(all.ok()) << all.error().Text();
    licences = new std::vector<api::License>(std::move(*all));
  }
  static void TearDownTestSuite() {
    delete licences;
    delete token;
    delete server;
  }
  // Runs the built program with an environment carrying the server and token, and a config path
  // inside this test's own temporary directory.
  testing::Finished run(std::vector<std::string> args) {
    return RunProgram(TALLYBROOK_BIN, {.args = std::move(args),
                                       .env = testing::TokenEnvWithoutClipboard(
                                           *server, *token, dir.File("none/config.json"))});
  }

  static const DevServer* server;
  static std::string* token;
  static std::vector<api::License>* licences;
  TempDir dir;
};
const DevServer* LargeListE2E::server = nullptr;
std::string* LargeListE2E::token = nullptr;
std::vector<api::License>* LargeListE2E::licences = nullptr;

TEST_F(LargeListE2E, EveryReaderOfTheListGetsAllOfIt) {
  const size_t total = licences->size();
  // Strictly more than kGenerated shows that the reference list holds the generated licences and
  // the demo's as well.
  ASSERT_GT(total, static_cast<size_t>(kGenerated));
  const api::License& last = licences->back();
  // The first nine characters are two four-character groups and their dash: for a key
  // "AB12-CD34-EF56-GH78" this is "AB12-CD34".
  const std::string firstTwoGroups = last.Key.substr(0, 9);

  auto json = run({"licenses", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // 10 << 20 is 10,485,760 bytes, so the JSON output must exceed 10 MiB.
  ASSERT_GT(json.out.size(), size_t{10} << 20);
  auto doc = base::json::Parse(json.out);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->Root().Size(), total);
  // The last element's id matching the reference shows the tail of the list was not cut off.
  EXPECT_EQ(doc->Root().At(total - 1)["id"].AsString().value_or(""), last.ID);

  auto table = run({"licenses"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("  " + std::to_string(total) + " license(s). Keys are masked"),
            std::string::npos);

  // The search term belongs to the final licence, so the search can only succeed if it looked
  // through the whole list.
  auto search = run({"licenses", "--search", last.CustomerEmail, "--json"});
  ASSERT_EQ(search.status, 0) << search.err;
  auto found = base::json::Parse(search.out);
  ASSERT_TRUE(found.ok());
  ASSERT_GE(found->Root().Size(), 1u);
  EXPECT_EQ(found->Root().At(0)["customerEmail"].AsString().value_or(""), last.CustomerEmail);

  // A two-group prefix of the last key must resolve to that licence, which sits at the very end of
  // the list.
  auto show = run({"licenses", "show", firstTwoGroups, "--json"});
  ASSERT_EQ(show.status, 0) << show.err;
  auto shown = base::json::Parse(show.out);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown->Root()["license"]["id"].AsString().value_or(""), last.ID) << show.out;

  auto products = run({"products"});
  ASSERT_EQ(products.status, 0) << products.err;
  // The products command must print no "unknown" and write nothing to standard error.
  EXPECT_EQ(products.out.find("unknown"), std::string::npos) << products.out;
  EXPECT_EQ(products.err, "");

  // Completing on the first four-character group of the last key must still offer a candidate
  // carrying that licence's e-mail.
  auto completion = run({"__complete", "licenses", "show", firstTwoGroups.substr(0, 4)});
  ASSERT_EQ(completion.status, 0) << completion.err;
  // The first group, or the id when another licence shares it, described by the e-mail.
  EXPECT_NE(completion.out.find("\t" + last.CustomerEmail), std::string::npos) << completion.out;
}

}  // namespace
}  // namespace tallybrook
