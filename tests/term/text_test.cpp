#include "term/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Width, CountsCellsOfTheWidestLine) {
  struct Case {
    std::string text;
    int width;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"日本", 4},                                          // wide
      {"e\u0301te\u0301", 3},                               // combining accents take no cell
      {"\x1b[1;38;2;1;2;3mab\x1b[0m", 2},                   // SGR ignored
      {"\x1b]8;;https://x.test\x1b\\link\x1b]8;;\x07", 4},  // OSC (hyperlink) ignored
      {"ab\ncdef\ng", 4},
      {"👍", 2},
      {"🇩🇪", 2},               // flag: one cluster of two cells
      {"👨\u200d👩\u200d👧", 2},  // ZWJ family: one cluster
      {"☺\uFE0F", 2},          // emoji presentation
      {"a\x01"
       "b",
       2},  // controls take no cell
  };
  for (const auto& c : cases) EXPECT_EQ(Width(c.text), c.width) << c.text;
  EXPECT_EQ(Height("a\nb\n"), 3);
}

// Padding and wrapping put blanks next to text and measure the pieces apart; the measure of
// the result must agree. Inputs from fuzzing.
TEST(Width, BlanksNeverJoinTheClusterBesideThem) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {" ", "\uFE0F"},  // a variation selector with no base
      {" ", "\u0301"},  // a combining mark with no base
      {" ", "\u0903"},  // a spacing mark
      {"\u0D4E", " "},  // a prepended letter
      {"   ", "\uFE0F\x8d"},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(Width(a + b), Width(a) + Width(b)) << testing::PrintToString(a + b);
  }
  for (const auto& line : Lines(Wrap(" \uFE0F\x8d\x8d", 3))) EXPECT_LE(Width(line), 3) << line;
  EXPECT_EQ(Width(PadLeft("\uFE0F", 44)), 44);
  EXPECT_EQ(Width(PadRight("\u0D4E", 4)), 4);
  // Joined pieces are never wider than they were apart.
  EXPECT_LE(Width(JoinHorizontal(Position::Top, {"x", "\uFE0F"})), Width("x") + Width("\uFE0F"));
}

TEST(StripANSI, RemovesWholeSequences) {
  EXPECT_EQ(StripANSI("\x1b[1mbold\x1b[0m plain \x1b]0;title\x07"
                      "end\x1b(B"),
            "bold plain end");
  EXPECT_EQ(StripANSI("no escapes"), "no escapes");
}

TEST(Truncate, FitsWidthIncludingTail) {
  struct Case {
    std::string text;
    int width;
    std::string tail;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"hello world", 5, "…", "hell…"},
      {"hello", 5, "…", "hello"},  // fits: unchanged
      {"hello", 0, "…", ""},
      {"hello", 1, "...", "h"},                                // tail wider than the room: hard cut
      {"日本語", 4, "…", "日…"},                               // a wide char never half fits
      {"e\u0301e\u0301e\u0301", 2, "…", "e\u0301…"},           // combining mark stays with its base
      {"\x1b[31mhello\x1b[0m", 3, "…", "\x1b[31mhe…\x1b[0m"},  // styling still closes
      {"abcdef\nab\nabcdef", 4, "…", "abc…\nab\nabc…"},
  };
  for (const auto& c : cases) {
    std::string got = Truncate(c.text, c.width, c.tail);
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_LE(Width(got), std::max(c.width, 0)) << c.text;
  }
}

TEST(Wrap, BreaksAtSpacesAndHardBreaksLongWords) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"the quick brown fox", 10, "the quick\nbrown fox"},
      {"abcdefghij", 4, "abcd\nefgh\nij"},
      {"ab abcdefghij", 4, "ab\nabcd\nefgh\nij"},
      {"one\n\ntwo three", 5, "one\n\ntwo\nthree"},  // existing breaks kept
      {"日本語日本", 4, "日本\n語日\n本"},
      {"  indented text", 10, "  indented\ntext"},
      {"short", 10, "short"},
      {"a b   ", 3, "a b"},  // trailing spaces that overflow dropped
  };
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.text;
}

TEST(Wrap, ReopensStylingOnEveryLine) {
  std::string got = Wrap("\x1b[1mhello world\x1b[0m", 5);
  EXPECT_EQ(got, "\x1b[1mhello\x1b[0m\n\x1b[1mworld\x1b[0m");
  for (const auto& line : Lines(got)) EXPECT_LE(Width(line), 5);
}

TEST(Pad, FillsEveryLineToWidth) {
  EXPECT_EQ(PadRight("日本", 6), "日本  ");
  EXPECT_EQ(PadRight("\x1b[1mab\x1b[0m", 4), "\x1b[1mab\x1b[0m  ");
  EXPECT_EQ(PadRight("toolong", 3), "toolong");
  EXPECT_EQ(PadRight("a\nabc", 3), "a  \nabc");
  EXPECT_EQ(PadLeft("a\nabc", 3), "  a\nabc");
}

TEST(Join, AlignsBlocks) {
  EXPECT_EQ(JoinHorizontal(Position::Top, {"a\nb\nc", "XY"}), "aXY\nb  \nc  ");
  EXPECT_EQ(JoinHorizontal(Position::Bottom, {"a\nb\nc", "XY"}), "a  \nb  \ncXY");
  EXPECT_EQ(JoinHorizontal(Position::Center, {"a\nb\nc", "XY"}), "a  \nbXY\nc  ");
  EXPECT_EQ(JoinHorizontal(Position::Top, {"日\nab", "|"}), "日|\nab ");
  EXPECT_EQ(JoinVertical(Position::Left, {"abcd", "ab"}), "abcd\nab  ");
  EXPECT_EQ(JoinVertical(Position::Right, {"abcd", "ab"}), "abcd\n  ab");
  EXPECT_EQ(JoinVertical(Position::Center, {"abcd", "ab"}), "abcd\n ab ");
  EXPECT_EQ(JoinVertical(Position::Left, {}), "");
}

TEST(Place, CentresABlockInAnArea) {
  EXPECT_EQ(Place(5, 3, Position::Center, Position::Center, "ab"), "     \n ab  \n     ");
  EXPECT_EQ(Place(4, 2, Position::Right, Position::Bottom, "ab"), "    \n  ab");
  // A block larger than the area stays as it is.
  EXPECT_EQ(Place(2, 1, Position::Center, Position::Center, "abc\nd"), "abc\nd");
}

TEST(Lines, SplitsAtLineBreaks) {
  EXPECT_EQ(Lines(""), std::vector<std::string>{""});
  EXPECT_EQ(Lines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(Sanitize, MakesControlsAndEscapesVisible) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Acme \x1b]0;pwned\x07 Ltd", "Acme " + kFFFD + " Ltd"},  // retitle window
      {"\x1b]0;pwned\x1b\\x", kFFFD + "x"},                     // ST-terminated
      {"a\x1b[2Jb", "a" + kFFFD + "b"},                         // clear screen
      {"a\x1b[1;31mred", "a" + kFFFD + "red"},
      {"\x1b]0;unterminated", kFFFD},
      {"x\xc2\x9b"
       "2J",
       "x" + kFFFD + "2J"},  // C1 CSI
      {"bad\xff", "bad" + kFFFD},
      {"\xc0\xaf", kFFFD + kFFFD},              // overlong
      {"\xed\xa0\x80", kFFFD + kFFFD + kFFFD},  // surrogate
      {"a\nb\tc\rd\x7f", "a" + kFFFD + "b" + kFFFD + "c" + kFFFD + "d" + kFFFD},
      {"héllo 日本 👍", "héllo 日本 👍"},
      // Bidirectional overrides and isolates would reorder the rest of a table row.
      {"Eve\u202Egnp.exe", "Eve" + kFFFD + "gnp.exe"},
      {"\u202A\u202B\u202C\u202D", kFFFD + kFFFD + kFFFD + kFFFD},
      {"a\u2066b\u2067c\u2068d\u2069", "a" + kFFFD + "b" + kFFFD + "c" + kFFFD + "d" + kFFFD},
      {"\u2029\u202F\u2065\u206A", "\u2029\u202F\u2065\u206A"},  // neighbours stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Sanitize(c.in), c.want) << c.in;
  EXPECT_EQ(Sanitize("a\nb\x1b[2J", true), "a\nb" + kFFFD);
}

TEST(FoldCase, FoldsCaseOfAnyScript) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Acme Pro 2", "acme pro 2"},
      {"ÉCOLE", "école"},
      {"Straße", "strasse"},  // folds to more than one code point
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
      {"ПРОДУКТ", "продукт"},
      {"日本", "日本"},  // no case: unchanged
      {"A\xff"
       "B",
       "a\xff"
       "b"},  // invalid bytes kept, the rest still folded
  };
  for (const auto& c : cases) EXPECT_EQ(FoldCase(c.text), c.folded) << c.text;
  EXPECT_EQ(FoldCase("STRASSE"), FoldCase("straße"));
}

}  // namespace
}  // namespace term
