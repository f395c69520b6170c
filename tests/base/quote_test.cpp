/*
 * Table-driven gtest checks of the text helpers from base/quote.h: Quote escaping in the manner of
 * a Go quoted string, shortening with Clip and OneLine, the cap that QuoteInput puts on echoed
 * input, and the ASCII case, trim and fold helpers.
 */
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
      {"a\u202Eb\u2066c", "\"a\\u202eb\\u2066c\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(Quote, ClipAndOneLineKeepEchoedTextShort) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde…"},
      {"日本語のテキスト", 4, "日本語…"},  // cut at code points, never inside one
      {"", 3, ""},
      {"ab", 1, "…"},
      {"ab\xff\xff"
       "cd",
       4, "ab\xff…"},  // an invalid byte counts as one
  };
  // Clip counts code points, and the ellipsis is one of them: "abcdefg" with max 6 keeps five
  // letters plus "…", six in all.
  for (const auto& c : cases) EXPECT_EQ(Clip(c.in, c.max), c.out) << c.in;

  // Each run of line breaks becomes one space, so "\r\n" and "\n\n" each collapse to a single
  // space, and the trailing "\r" leaves a trailing space.
  EXPECT_EQ(OneLine("Name taken.\r\nPick\n\nanother\r"), "Name taken. Pick another ");
  EXPECT_EQ(OneLine("one line"), "one line");

  const std::string typed(5000, 'x');
  const std::string echoed = QuoteInput(typed);
  // QuoteInput first clips to kMaxEcho code points, with the ellipsis counted as one, and only
  // then adds the quotes.
  EXPECT_EQ(echoed, "\"" + std::string(kMaxEcho - 1, 'x') + "…\"");
  EXPECT_EQ(QuoteInput("F1RT\n"), "\"F1RT\\n\"");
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
