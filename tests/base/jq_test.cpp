/*
 * Tests JqFilter by compiling a program once and running it over JSON text, with each result
 * handed to a callback as it is produced. The run helper tags every output as raw string or JSON,
 * so one vector can compare both kinds. Compile and run failures come back as Error values that
 * carry jq's own message text. The second test also checks that a run which fails keeps the
 * outputs it already delivered, and that the same compiled filter can run again afterwards.
 */
#include "base/jq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallybrook::base {
namespace {

// Each result as the commands print it: "s:" before a string's raw text, "j:" before JSON.
Result<std::vector<std::string>> run(const std::string& program, const std::string& input) {
  // TRY returns the compile error straight from run, so a bad program shows up as the helper's
  // error and not as an empty list.
  TRY(auto filter, JqFilter::Compile(program));
  std::vector<std::string> out;
  // Outputs reach the callback while Run is still going, so out can already hold results when Run
  // fails; the helper then discards them and returns only the error.
  auto done = filter->Run(input, [&out](const JqFilter::Output& o) {
    out.push_back((o.isString ? "s:" : "j:") + std::string(o.text));
  });
  if (!done) return done.error();
  return out;
}

TEST(JqFilter, StringsRawOtherValuesCompactInOrder) {
  struct Case {
    std::string program;
    std::string input;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {".", R"({"b": 1, "a": [true, null]})", {R"(j:{"b":1,"a":[true,null]})"}},
      {".[].k", R"([{"k":"x\ny"},{"k":"tab\there"}])", {"s:x\ny", "s:tab\there"}},
      {".[] | select(.n > 1) | .n", R"([{"n":1},{"n":2},{"n":3}])", {"j:2", "j:3"}},
      {"map(.k) | join(\",\")", R"([{"k":"a"},{"k":"b"}])", {"s:a,b"}},
      {"empty", "[1]", {}},
      {".a", "{\"a\":\"Bö 漢字 \\u0000\"}", {std::string("s:Bö 漢字 ") + '\0'}},
      // Several documents in the text are each filtered.
      {".id", "{\"id\":1}\n{\"id\":2}\n", {"j:1", "j:2"}},
  };
  for (const auto& c : cases) {
    auto got = run(c.program, c.input);
    ASSERT_TRUE(got.ok()) << c.program << ": " << got.error().Text();
    EXPECT_EQ(*got, c.out) << c.program;
  }
}

TEST(JqFilter, FailuresCarryJqsMessage) {
  auto bad = JqFilter::Compile(".[");
  ASSERT_FALSE(bad.ok());
  // rfind with a start of 0 can only match at position 0, so this checks that the message begins
  // with the prefix.
  EXPECT_EQ(bad.error().Text().rfind("jq: error: syntax error", 0), 0u) << bad.error().Text();
  EXPECT_NE(bad.error().Text().find("jq: 1 compile error"), std::string::npos);

  auto unknown = JqFilter::Compile("nosuch(1)");
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().Text().find("nosuch/1 is not defined"), std::string::npos)
      << unknown.error().Text();

  // A run that fails part way keeps what came before; the filter stays usable.
  auto filter = JqFilter::Compile(".[] | .a");
  ASSERT_TRUE(filter.ok());
  std::vector<std::string> seen;
  auto each = [&seen](const JqFilter::Output& o) { seen.emplace_back(o.text); };
  // The second element is a string, so .a fails there; only the first element's 1 has reached the
  // callback by then.
  auto failed = (*filter)->Run(R"([{"a":1},"x",{"a":3}])", each);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "jq: error: Cannot index string with string \"a\"");
  EXPECT_EQ(seen, std::vector<std::string>{"1"});
  // Truncated input is reported as a read failure with its own prefix, unlike a filter error
  // raised while evaluating.
  auto broken = (*filter)->Run(R"([{"a":1}, {"a":)", each);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().Text().rfind("jq: error: cannot read the JSON", 0), 0u)
      << broken.error().Text();
  seen.clear();
  ASSERT_TRUE((*filter)->Run(R"([{"a":5}])", each).ok());
  EXPECT_EQ(seen, std::vector<std::string>{"5"});

  // error() given a non-string value gives a message with the value written compactly, followed by
  // "(not a string)".
  auto custom = JqFilter::Compile(R"(error({"why":"no"}))");
  ASSERT_TRUE(custom.ok());
  auto raised = (*custom)->Run("1", each);
  ASSERT_FALSE(raised.ok());
  EXPECT_EQ(raised.error().Text(), R"(jq: error: {"why":"no"} (not a string))");
}

}  // namespace
}  // namespace tallybrook::base
