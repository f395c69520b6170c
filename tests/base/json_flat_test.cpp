#include "base/json_flat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tallybrook::base::json {
namespace {

// Objects of texts and nulls are read without a parser; every other shape is left to one.
TEST(Json, ReadFlatObjectReadsTextsAndNullsOnly) {
  struct Case {
    std::string text;
    size_t used;  // 0: left to the parser
    std::vector<std::pair<std::string, std::optional<std::string>>> members;
  };
  const Case cases[] = {
      {"{}", 2, {}},
      {" {}", 0, {}},
      {"{ }x", 3, {}},
      {R"({"a":"1","b":null})", 18, {{"a", "1"}, {"b", std::nullopt}}},
      {"{\n \"a\" :\t\"\" ,\r\"\":\"é 漢\" }, 1", 27, {{"a", ""}, {"", "é 漢"}}},
      {R"({"a":"x\"y"})", 0, {}},
      {R"({"a\n":"x"})", 0, {}},
      {"{\"a\":\"x\ty\"}", 0, {}},
      {R"({"a":1})", 0, {}},
      {R"({"a":true})", 0, {}},
      {R"({"a":nul})", 0, {}},
      {R"({"a":nullx})", 0, {}},
      {R"({"a":["x"]})", 0, {}},
      {R"({"a":{}})", 0, {}},
      {R"({"a":"x",})", 0, {}},
      {R"({"a":"x" "b":"y"})", 0, {}},
      {R"({"a" "x"})", 0, {}},
      {R"({a:"x"})", 0, {}},
      {R"({"a":"x")", 0, {}},
      {R"({"a":"x)", 0, {}},
      {R"(["a"])", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FlatMember members[4];
    size_t count = 0;
    const size_t used = ReadFlatObject(c.text, members, 4, count);
    EXPECT_EQ(used, c.used);
    if (used == 0) continue;
    ASSERT_EQ(count, c.members.size());
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(members[i].key, c.members[i].first);
      EXPECT_EQ(members[i].text, c.members[i].second);
    }
    // What it reads, a parser reads alike.
    auto doc = Parse(c.text.substr(0, used));
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc->Root().Members().size(), count);
  }
  // More members than there is room for: left to the parser.
  FlatMember two[2];
  size_t count = 0;
  EXPECT_EQ(ReadFlatObject(R"({"a":"1","b":"2"})", two, 2, count), 17u);
  EXPECT_EQ(ReadFlatObject(R"({"a":"1","b":"2","c":"3"})", two, 2, count), 0u);
}

// Expected keys are recognised in any order, and only whole: every member is told where its key
// is among them, and what is read is what is read without them.
TEST(Json, ReadFlatObjectPlacesExpectedKeys) {
  static constexpr std::string_view kNames[] = {"id", "name", "idx", "aKeyOfFifteenXY"};
  static constexpr FlatKeys kExpected(kNames);
  constexpr size_t kNo = FlatMember::kUnexpected;
  struct Case {
    std::string text;
    std::vector<size_t> places;  // empty: left to the parser
  };
  const Case cases[] = {
      {R"({"id":"1","name":"a","idx":"2"})", {0, 1, 2}},
      {R"({"idx":"2","id":"1","name":null})", {2, 0, 1}},
      {R"({"name":"a","other":"x","idx":"2","id":"1"})", {1, kNo, 2, 0}},
      {R"({"i":"1","ids":"2","nam":"3","name ":"4"})", {kNo, kNo, kNo, kNo}},
      {R"({ "id" : "1" , "name":"a"})", {0, 1}},
      {R"({"id\"":"1"})", {}},
      {R"({"id)", {}},
      {R"({"id")", {}},
      // Long keys, and keys near the end of the text.
      {R"({"aKeyOfFifteenXY":"1","id":"2"})", {3, 0}},
      {R"({"idx":"1","aKeyOfFifteenX":"2"})", {2, kNo}},
      {R"({"id":"1"})", {0}},
      {R"({"id":null})", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FlatMember members[8], plain[8];
    size_t count = 0, plainCount = 0;
    const size_t used = ReadFlatObject(c.text, members, 8, count, &kExpected);
    EXPECT_EQ(used, ReadFlatObject(c.text, plain, 8, plainCount));
    if (c.places.empty()) {
      EXPECT_EQ(used, 0u);
      continue;
    }
    ASSERT_EQ(count, c.places.size());
    ASSERT_EQ(plainCount, count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(members[i].expected, c.places[i]) << i;
      EXPECT_EQ(members[i].key, plain[i].key);
      EXPECT_EQ(members[i].text, plain[i].text);
    }
  }
}

}  // namespace
}  // namespace tallybrook::base::json
