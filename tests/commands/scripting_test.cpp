// The pieces of the scripting commands that need no server: paths under the API root, reading
// rows from files, the terminal's JSON view, ordered work on several threads, machine names.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "commands/api.h"
#include "commands/bulk.h"
#include "commands/json_view.h"
#include "commands/machines.h"
#include "commands/rows.h"
#include "term/color.h"
#include "term/text.h"

namespace tallybrook::commands {
namespace {

// Each accepted path comes back with exactly one leading slash, and its query text is kept as
// typed. Whole dot segments are refused, whether written plainly or percent-encoded, while dots
// inside a segment such as "a..b" or ".c" pass. Full URLs, scheme-like text, encoded slashes or
// backslashes, control characters, spaces, fragments and broken percent escapes are all refused.
TEST(ApiPath, PathsUnderTheRootPassOthersAreRefused) {
  const std::pair<std::string, std::string> kept[] = {
      {"licenses", "/licenses"},
      {"/licenses?status=ACTIVE&productId=a%20b", "/licenses?status=ACTIVE&productId=a%20b"},
      {"licenses/abc/revoke", "/licenses/abc/revoke"},
      {"/activations/log?licenseId=x:y", "/activations/log?licenseId=x:y"},
      {"/a..b/.c", "/a..b/.c"},
  };
  for (const auto& [in, out] : kept) {
    auto got = ApiPath(in);
    ASSERT_TRUE(got.ok()) << in << ": " << got.error().Text();
    EXPECT_EQ(*got, out);
  }
  for (const std::string bad :
       {"", "https://x.test/licenses", "HTTP://x.test", "//x.test/licenses", "mailto:x", "..",
        "/licenses/../auth/me", "/%2e%2E/x", "/./licenses", "a/%2F/b", "a/%5cb", "a\\b",
        "/licenses\r\nX-Evil: 1", "/lic enses", "/licenses#x", "/bad%zz", "/bad%2"}) {
    EXPECT_FALSE(ApiPath(bad).ok()) << bad;
  }
}

std::string describe(const IssueRow& r) {
  return std::to_string(r.line) + "|" + r.email + "|" + r.name + "|" + r.product + "|" + r.policy +
         "|" + r.problem;
}

TEST(ReadIssueRows, CsvWithQuotingAndJsonLines) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"quoting, commas, line breaks, UTF-8, any column order",
       "\xEF\xBB\xBFPolicy, NAME ,email\n"
       "Pro,\"Doe, Jane\",jane@x.test\n"
       "\n"
       "Pro,\"Bö \"\"B\"\"\nzwei\",bo@x.test\r\n"
       "Team,漢字,kim@x.test",
       {"2|jane@x.test|Doe, Jane||Pro|", "4|bo@x.test|Bö \"B\"\nzwei||Pro|",
        "6|kim@x.test|漢字||Team|"}},
      {"a row with the wrong number of fields",
       "email,name\na@x.test\nb@x.test,B,extra\n",
       {"2|||||has 1 fields where the header has 2", "3|||||has 3 fields where the header has 2"}},
      {"json lines",
       "{\"email\":\"a@x.test\",\"name\":\"A\",\"product\":\"AED\",\"policy\":null}\n"
       "\n"
       "[1]\n"
       "{\"email\":\"b@x.test\",\"seats\":2}\n"
       "{\"email\":7}\n",
       {"1|a@x.test|A|AED||", "3|||||is not a JSON object",
        "4|b@x.test||||has an unknown key \"seats\" (expected email, name, product, policy)",
        "5|||||has a email that is not a text"}},
      {"only a header", "email\n", {}},
      {"nothing", " \n\n", {}},
  };
  for (const auto& c : cases) {
    auto got = ReadIssueRows(c.text);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    std::vector<std::string> rows;
    for (const auto& r : *got) rows.push_back(describe(r));
    EXPECT_EQ(rows, c.rows) << c.name;
  }
  // Header faults and malformed CSV fail the whole read instead, with the line number at the front
  // of the message.
  const std::pair<std::string, std::string> refused[] = {
      {"name,policy\nA,Pro\n",
       "line 1: the header has no email column (expected email, name, product, policy)"},
      {"email,e-mail\n",
       "line 1: unknown column \"e-mail\" in the header (expected email, name, "
       "product, policy)"},
      {"email,Email\n", "line 1: the column email appears twice in the header"},
      {"email,name\na@x.test,\"open\n",
       "line 2: the CSV is malformed (error parsing data while strict checking enabled)"},
  };
  for (const auto& [text, err] : refused) {
    auto got = ReadIssueRows(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().Text(), err);
  }
}

TEST(ReadReferences, OnePerLineTrimmedBlanksLeftOut) {
  // Surrounding spaces and the "\r" are trimmed, and lines holding only whitespace, like the "\t"
  // line, are dropped. Each remaining reference keeps its 1-based line number.
  const auto got = ReadReferences("AB12\n\n  jane@x.test \r\n\t\nlast");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].line, 1u);
  EXPECT_EQ(got[0].reference, "AB12");
  EXPECT_EQ(got[1].line, 3u);
  EXPECT_EQ(got[1].reference, "jane@x.test");
  EXPECT_EQ(got[2].line, 5u);
  EXPECT_EQ(got[2].reference, "last");
}

// The view of a body fed in pieces of every size gives the same text.
TEST(JsonView, IndentsAnyPiecesAlikeAndKeepsTextSafe) {
  const term::Profile before = term::CurrentProfile();
  // Forces colour output so the view adds escape codes. The profile saved just above is restored
  // at the end of the test.
  term::SetProfile(term::Profile::TrueColor);
  const std::string body = R"({"a":[1,{"b":"x, \"y\" ]"}],"e":{},"f":[],"g":null,"h":"bad)"
                           "\x1b"
                           R"([2J"})";
  const std::string want =
      "{\n"
      "  \"a\": [\n"
      "    1,\n"
      "    {\n"
      "      \"b\": \"x, \\\"y\\\" ]\"\n"
      "    }\n"
      "  ],\n"
      "  \"e\": {},\n"
      "  \"f\": [],\n"
      "  \"g\": null,\n"
      "  \"h\": \"bad\xEF\xBF\xBD\"\n"  // the whole escape sequence made visible
      "}\n";
  // A step of 1 splits every token, string escape and the raw ESC byte across Feed calls, and a
  // step of 3 cuts at other places. The last step feeds the body in one piece, and Finish must
  // flush whatever Feed still holds.
  for (size_t step : {size_t{1}, size_t{3}, body.size()}) {
    JsonView view;
    std::string out;
    for (size_t i = 0; i < body.size(); i += step) out += view.Feed(body.substr(i, step));
    out += view.Finish();
    // Colour codes are stripped first so that only the layout and the text are compared.
    EXPECT_EQ(term::StripANSI(out), want) << step;
    EXPECT_NE(out, want);  // coloured
  }
  // Text that is not JSON passes through, made safe, with a final line break.
  JsonView plain;
  // An OSC sequence ended by BEL must not reach the terminal, so no ESC byte may survive.
  std::string shown = plain.Feed("Bad gateway\x1b]0;x\x07");
  shown += plain.Finish();
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.back(), '\n');
  term::SetProfile(before);
}

TEST(RunInOrder, ReportsInOrderWhateverOrderTheWorkEnds) {
  // The first item ends last: it waits until the others have all ended.
  std::mutex mu;
  std::condition_variable cv;
  int ended = 0;
  std::atomic<int> running{0}, most{0};
  std::vector<size_t> reported;
  std::vector<int> endedBeforeReport;
  // Six items are run with at most four at once. Item 0's work blocks until three other items have
  // ended, and the 10-second limit keeps the test from hanging if the work runs one item at a
  // time.
  RunInOrder(
      6, 4,
      [&](size_t i) {
        const int now = ++running;
        // Raises most to now only when now is larger. On failure compare_exchange_weak reloads m,
        // and the loop stops once m is at least now.
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        std::unique_lock lock(mu);
        if (i == 0) cv.wait_for(lock, std::chrono::seconds(10), [&] { return ended >= 3; });
        ++ended;
        --running;
        cv.notify_all();
      },
      [&](size_t i) {
        reported.push_back(i);
        std::lock_guard lock(mu);
        endedBeforeReport.push_back(ended);
      });
  EXPECT_EQ(reported, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  // 0 ended after three others, so they ran beside it; never more than four at once.
  EXPECT_GE(endedBeforeReport[0], 4);
  EXPECT_LE(most.load(), 4);
}

// Matching tries exact ID first, then the whole hostname in any case, then a fingerprint prefix in
// any case, on the trimmed reference. The first stage that matches anything decides, so "BUILD"
// never reaches m4's "bu11". An empty reference matches nothing, even though every fingerprint
// starts with it.
TEST(MatchMachines, IdThenHostThenFingerprintPrefix) {
  const std::vector<api::Machine> machines = {
      {.ID = "m1", .Fingerprint = "AA11", .Hostname = "build"},
      {.ID = "m2", .Fingerprint = "aa22", .Hostname = "Build"},
      {.ID = "m3", .Fingerprint = "bb33", .Hostname = "m1x"},
      {.ID = "m4", .Fingerprint = "bu11", .Hostname = ""}};
  struct Case {
    std::string ref;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"m1", {"m1"}},       {"BUILD", {"m1", "m2"}},  // the host beats a fingerprint "bu…"
      {"aa", {"m1", "m2"}}, {"AA2", {"m2"}},         {" bb3 ", {"m3"}}, {"bu", {"m4"}}, {"", {}},
      {"zz", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    // The results point into machines, so that vector must outlive them.
    for (const auto* m : MatchMachines(machines, c.ref)) ids.push_back(m->ID);
    EXPECT_EQ(ids, c.ids) << c.ref;
  }
}

}  // namespace
}  // namespace tallybrook::commands
