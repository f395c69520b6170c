/*
 * Checks that Parse and the Value accessors read typed values, and that a wrong type or a missing
 * member gives an empty optional or a non-existing value, not a failure. Malformed input, and
 * nesting deep enough to exhaust a recursive parser's stack, come back as a failed Result.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallybrook::base::json {
namespace {

TEST(Json, ReadsTypedValuesAndMissingMembers) {
  auto doc =
      Parse(R"({"s":"x","n":42,"big":9007199254740993,"f":1.7e9,"b":true,"z":null,"a":[1,2]})");
  ASSERT_TRUE(doc.ok());
  Value root = doc->Root();
  EXPECT_EQ(root["s"].AsString().value_or(""), "x");
  EXPECT_EQ(root["n"].AsInt64().value_or(0), 42);
  // 9007199254740993 is 2^53 + 1, which no double holds exactly, so equality shows the whole
  // number was read as 64 bits without passing through a double.
  EXPECT_EQ(root["big"].AsInt64().value_or(0), 9007199254740993);
  EXPECT_FALSE(root["f"].AsInt64().has_value()) << "a float is not a whole number";
  EXPECT_EQ(root["b"].AsBool().value_or(false), true);
  EXPECT_TRUE(root["z"].IsNull());
  EXPECT_FALSE(root["missing"].Exists());
  EXPECT_FALSE(root["s"].AsInt64().has_value());
  EXPECT_EQ(root["a"].Size(), 2u);
  EXPECT_EQ(root["a"].At(1).AsInt64().value_or(0), 2);
  EXPECT_FALSE(root["a"].At(5).Exists());
  // Members keeps document order, so "s" comes first even though other keys sort before it.
  EXPECT_EQ(root.Members().size(), 7u);
  EXPECT_EQ(root.Members()[0].first, "s");
}

TEST(Json, MalformedAndDeepInputFailsAsAValue) {
  for (std::string bad : {std::string(), std::string("{"), std::string("<html>"),
                          std::string("{} {}"), std::string("[1,]")}) {
    EXPECT_FALSE(Parse(bad).ok()) << bad;
  }
  // Far deeper than any stack would survive with a recursive parser.
  std::string deep(200000, '[');
  EXPECT_FALSE(Parse(deep).ok());
  std::string balanced = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(Parse(balanced).ok());
  // A control byte inside a string, at every place of a block of sixteen.
  for (size_t at = 0; at < 20; ++at) {
    for (char c : {'\x01', '\x1a', '\x1f'}) {
      std::string text = "[\"" + std::string(40, 'x') + "\"]";
      // The offset 2 skips the opening [", so at from 0 to 19 puts the control byte on every
      // position of the first sixteen-byte block and a few beyond it.
      text[2 + at] = c;
      EXPECT_FALSE(Parse(text).ok()) << at << " " << int(c);
    }
  }
}

}  // namespace
}  // namespace tallybrook::base::json
