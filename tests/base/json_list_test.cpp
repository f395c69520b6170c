#include "base/json_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_writer.h"

namespace tallybrook::base::json {
namespace {

TEST(Json, ParseEachReadsElementsInPlaceOneByOne) {
  std::string text = R"([{"s":"a\"b\u00e9"}, {"s":"<2>"} ,{"s":""}])";
  size_t count = 0;
  std::vector<std::string> seen;
  auto done = ParseEach(
      text, [&count](size_t n) { count = n; },
      [&seen](const Value& v) -> Result<void> {
        seen.emplace_back(v["s"].AsString().value_or("?"));
        return {};
      });
  ASSERT_TRUE(done.ok()) << done.error().Text();
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a\"b\xc3\xa9", "<2>", ""}));

  std::string none = "null";
  EXPECT_TRUE(ParseEach(
                  none, [](size_t n) { EXPECT_EQ(n, 0u); },
                  [](const Value&) { return Result<void>(Error("no element expected")); })
                  .ok());

  // An element with more than one value in it, a malformed one, and a failure of the reader
  // each end the walk with an error.
  for (std::string bad : {"[1 2]", R"([{"a":1}, {"a":}])", R"([1, 2, 3])"}) {
    int calls = 0;
    auto r = ParseEach(
        bad, [](size_t) {},
        [&calls](const Value&) -> Result<void> {
          if (++calls == 2) return Error("stop");
          return {};
        });
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_LE(calls, 2) << bad;
  }
}

// The value as compact text, to compare what two readers made of the same element.
std::string show(const Value& v) { return Writer(false).Copy(v).Take(); }

// Fed in pieces cut at every place, a stream reads each list as the whole text does.
TEST(Json, ElementStreamReadsListsSplitAnywhere) {
  const std::vector<std::string> good = {
      "[]",
      " null \n",
      " [ ] ",
      R"([1, "a,b", {"k":[1,2],"s":"]}"} ,[[3]],null])",
      R"(["say \"hi]\"", "back\\"])",
      R"(["\\\"]", "x", {"e":"\u00e9\n"}])",
  };
  for (const auto& text : good) {
    SCOPED_TRACE(text);
    std::vector<std::string> whole;
    std::string copy = text;
    ASSERT_TRUE(ParseEach(
                    copy, [](size_t) {},
                    [&whole](const Value& v) -> Result<void> {
                      whole.push_back(show(v));
                      return {};
                    })
                    .ok());
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      for (size_t second : {cut, std::min(text.size(), cut + 1)}) {
        std::vector<std::string> seen;
        ElementStream stream([&seen](const Value& v) -> Result<void> {
          seen.push_back(show(v));
          return {};
        });
        ASSERT_TRUE(stream.Feed(std::string_view(text).substr(0, cut)).ok());
        ASSERT_TRUE(stream.Feed(std::string_view(text).substr(cut, second - cut)).ok());
        ASSERT_TRUE(stream.Feed(std::string_view(text).substr(second)).ok());
        ASSERT_TRUE(stream.Finish().ok()) << "cut at " << cut;
        EXPECT_EQ(seen, whole) << "cut at " << cut;
      }
    }
  }
}

// A list much longer than the run of a piece that elements are parsed in at once, fed whole
// and in pieces of several sizes: elements of every length end at every place of those runs,
// numbers among them (which a cut could shorten into other numbers), escapes, blanks and an
// element nested deeper than the fast parser goes.
TEST(Json, ElementStreamReadsLongListsAsTheWholeText) {
  std::string text = "[";
  for (int i = 0; i < 6000; ++i) {
    if (i > 0) text += i % 7 == 0 ? " ,\n " : ",";
    switch (i % 5) {
      case 0:
        text += std::to_string(1000003LL * i);
        break;
      case 1:
        text += "\"" + std::string(static_cast<size_t>(i % 97), 'x') + "\\\"q\\u00e9\"";
        break;
      case 2:
        text += R"({"id":")" + std::to_string(i) + R"(","n":[1,2.5,true,null],"o":{"k":"]}"}})";
        break;
      case 3:
        text += i % 1000 == 3 ? std::string(70, '[') + "1" + std::string(70, ']') : "-0.5e3";
        break;
      default:
        text += "{ \"a\" : [ ] , \"b\" : { } }  ";
    }
  }
  text += "]";
  ASSERT_GT(text.size(), size_t{2} << 16);
  std::vector<std::string> whole;
  ASSERT_TRUE(ParseEach(
                  text, [](size_t) {},
                  [&whole](const Value& v) -> Result<void> {
                    whole.push_back(show(v));
                    return {};
                  })
                  .ok());
  ASSERT_EQ(whole.size(), 6000u);
  for (size_t piece : {text.size(), size_t{100000}, size_t{65536}, size_t{4093}}) {
    SCOPED_TRACE(piece);
    std::vector<std::string> seen;
    ElementStream stream([&seen](const Value& v) -> Result<void> {
      seen.push_back(show(v));
      return {};
    });
    for (size_t at = 0; at < text.size(); at += piece) {
      ASSERT_TRUE(stream.Feed(std::string_view(text).substr(at, piece)).ok()) << at;
    }
    ASSERT_TRUE(stream.Finish().ok());
    EXPECT_EQ(seen, whole);
  }
  // A control byte inside a string, far into the list, is refused there too.
  std::string bad = text;
  bad.insert(bad.find("xxxxx", 150000) + 2, "\x1c");
  ElementStream stream([](const Value&) -> Result<void> { return {}; });
  EXPECT_FALSE(stream.Feed(bad).ok());
}

TEST(Json, ElementStreamRefusesWhatTheWholeTextRefuses) {
  for (std::string bad : {"", "{}", "1", "[1,]", "[,1]", "[1", "[1] x", "[\"open]", "[1}", "nullx",
                          "nul", "[{\"a\":1]", "[1 2]", R"([{"a":1}, {"a":}])", "[\"a\x1d\"]",
                          "[\"0123456789abcdef0123\x1e"
                          "456789\"]",
                          "[\"tab\tinside\"]", "[{\"k\x01\":1}]"}) {
    SCOPED_TRACE(bad);
    // One byte at a time: the failure is found at the byte that shows it, or at the end.
    ElementStream stream([](const Value&) -> Result<void> { return {}; });
    bool refused = false;
    for (char c : bad) refused = refused || !stream.Feed(std::string_view(&c, 1)).ok();
    EXPECT_TRUE(refused || !stream.Finish().ok());
    EXPECT_FALSE(stream.Finish().ok());
    // Whole, in one piece.
    ElementStream whole([](const Value&) -> Result<void> { return {}; });
    EXPECT_FALSE(whole.Feed(bad).ok() && whole.Finish().ok());
  }
  // An element nested far deeper than a stack would survive is read, or refused, as a value.
  for (const auto& [text, ok] :
       {std::pair{"[1," + std::string(100000, '[') + std::string(100000, ']') + "]", true},
        std::pair{"[" + std::string(200000, '[') + "]", false}}) {
    size_t seen = 0;
    ElementStream deep([&seen](const Value&) -> Result<void> {
      ++seen;
      return {};
    });
    EXPECT_EQ(deep.Feed(text).ok() && deep.Finish().ok(), ok);
    EXPECT_EQ(seen, ok ? 2u : 0u);
  }
  // A failure of the reader ends the reading: no element after it is seen.
  int calls = 0;
  ElementStream stream([&calls](const Value&) -> Result<void> {
    if (++calls == 2) return Error("stop");
    return {};
  });
  EXPECT_FALSE(stream.Feed("[1, 2, 3").ok());
  EXPECT_FALSE(stream.Feed(", 4]").ok());
  EXPECT_FALSE(stream.Finish().ok());
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tallybrook::base::json
