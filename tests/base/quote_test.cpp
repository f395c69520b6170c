#include "base/quote.h"

#include <gtest/gtest.h>

namespace tallybrook::base {
namespace {

TEST(Quote, EscapesLikeAGoQuotedString) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ABCD", "\"ABCD\""},
      {"", "\"\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xc2\x9b", "\"\\u009b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(Quote, CaseAndTrimHelpers) {
  EXPECT_EQ(ToUpper("ab-Cd9é"), "AB-CD9é");
  EXPECT_EQ(ToLower("AB-Cd9"), "ab-cd9");
  EXPECT_EQ(Trim("  \t x y \r\n"), "x y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_TRUE(EqualFold("Acme Tools", "acme TOOLS"));
  EXPECT_FALSE(EqualFold("Acme", "Acm"));
}

}  // namespace
}  // namespace tallybrook::base
