/*
 * Checks terminal capability detection against compiled terminfo entries built in memory and
 * against the environment. The entry helper produces raw entry bytes. The first test parses those
 * bytes directly for cursor addressing and the colour count. The second writes them into a
 * throwaway TERMINFO directory and looks them up through TERM. The last two tests cover how the
 * locale variables decide whether Unicode symbols are used, and how ASCII symbols measure and
 * render.
 */
#include "term/capabilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "term/style.h"
#include "term/symbols.h"
#include "term/text.h"

namespace term {
namespace {

// A compiled terminfo entry with the given number of string capabilities, the tenth (cursor
// addressing) set or absent, in the legacy (16-bit numbers) or extended (32-bit) format.
std::string entry(bool extended, int strings, bool withCup, int colors = 8) {
  // The bytes accumulate in b. put16 writes each value little-endian, so 0x1234 becomes 0x34 then
  // 0x12, and -1 becomes 0xff 0xff.
  std::string b;
  auto put16 = [&b](int v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  // The header is six 16-bit values (12 bytes). Adding 21 name bytes and 2 booleans gives 35, an
  // odd offset, so the padding step below has to act.
  const std::string names = "test|a test terminal";  // 20 bytes + NUL: odd with 2 booleans
  const int bools = 2, nums = 14;                    // the last one is the number of colours
  // These are the magic numbers of the legacy 16-bit and the extended 32-bit compiled formats,
  // which decide how wide each number below is.
  put16(extended ? 01036 : 0432);
  put16(static_cast<int>(names.size()) + 1);
  put16(bools);
  put16(nums);
  put16(strings);
  // This matches what is appended at the end: 15 capability bytes plus a NUL.
  put16(16);  // string table size
  b += names;
  b.push_back('\0');
  for (int i = 0; i < bools; i++) b.push_back('\1');
  // Numbers must start on an even offset. With this header the total is 35, so one NUL is added,
  // which makes the reader's alignment handling matter.
  if (b.size() % 2 == 1) b.push_back('\0');
  for (int i = 0; i < nums; i++) {
    // Every number is 80 except the last, which carries the colour count. In the legacy format
    // only the low 16 bits are written, so colors = -1 becomes 0xffff, which the test expects to
    // read as no colour count.
    const int v = i == nums - 1 ? colors : 80;
    put16(v & 0xffff);
    if (extended) put16(v >> 16);
  }
  // Each string offset is -1 (absent) except index 10, which points at offset 0 of the string
  // table when withCup is set. With only 10 strings there is no index 10, so the entry has no
  // cursor addressing.
  for (int i = 0; i < strings; i++) put16(i == 10 && withCup ? 0 : -1);
  b += std::string("\x1b[%i%p1%d;%p2%dH", 15);
  b.push_back('\0');
  return b;
}

TEST(Capabilities, CursorAddressingIsReadFromTheEntry) {
  const struct {
    bool extended;
    int strings;
    bool cup;
    bool want;
  } cases[] = {
      {false, 20, true, true},  {true, 20, true, true},   {false, 20, false, false},
      {true, 20, false, false}, {false, 10, true, false},  // too few strings to have one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.extended) + " " + std::to_string(c.strings));
    // An empty optional means the bytes could not be parsed as an entry. A present value tells
    // whether cursor addressing exists.
    auto got = EntryHasCursorAddressing(entry(c.extended, c.strings, c.cup));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_FALSE(EntryHasCursorAddressing("not an entry at all").has_value());
  EXPECT_EQ(EntryColors(entry(false, 20, true, 8)), 8);
  EXPECT_EQ(EntryColors(entry(true, 20, true, 1 << 24)), 1 << 24);
  EXPECT_EQ(EntryColors(entry(false, 20, true, -1)), std::nullopt);
  // Cutting the entry to 30 bytes leaves the header and part of the names, which must be rejected
  // rather than read past.
  EXPECT_FALSE(EntryHasCursorAddressing(entry(false, 20, true).substr(0, 30)).has_value());
}

TEST(Capabilities, TheAppNeedsATerminalThatCanPlaceTheCursor) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs from sharing, and then deleting, the same directory.
  const fs::path dir = fs::temp_directory_path() / ("tb-terminfo-" + std::to_string(getpid()));
  fs::create_directories(dir / "p");
  // The entry for "lines" is stored under the hexadecimal code of its first letter rather than
  // under the letter itself, so the lookup has to try both layouts.
  fs::create_directories(dir / "6c");  // the hexadecimal layout of some systems
  std::ofstream(dir / "p" / "plain", std::ios::binary) << entry(false, 20, false);
  std::ofstream(dir / "6c" / "lines", std::ios::binary) << entry(true, 20, false);
  std::ofstream(dir / "p" / "proper", std::ios::binary) << entry(true, 40, true);
  const struct {
    const char* term;
    bool want;
  } cases[] = {
      {"", false},      {"dumb", false},  {"plain", false},
      {"lines", false}, {"proper", true}, {"unknown-to-the-database", true},
  };
  // Empty and dumb terminals, and entries without cursor addressing, are refused. A name missing
  // from the database is expected to be allowed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    tallybrook::base::MapEnv env({{"TERM", c.term}, {"TERMINFO", dir.string()}});
    EXPECT_EQ(CanAddressCursor(env), c.want);
  }
  fs::remove_all(dir);
}

TEST(Capabilities, OnlyAUTF8LocaleGetsUnicodeSymbols) {
  const struct {
    const char* all;
    const char* ctype;
    const char* lang;
    bool want;
  } cases[] = {
      {"", "", "en_US.UTF-8", true},
      {"", "", "de_DE.utf8", true},
      {"", "", "C", false},
      {"", "", "POSIX", false},
      {"", "", "C.UTF-8", true},
      {"", "", "fr_FR.ISO-8859-1", false},
      {"", "", "de_DE.UTF-8@euro", true},
      {"C", "", "en_US.UTF-8", false},
      {"", "C", "en_US.UTF-8", false},
      {"", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.all) + "|" + c.ctype + "|" + c.lang);
    // The cases show the precedence: a non-empty LC_ALL beats LC_CTYPE, which beats LANG. Empty
    // values are skipped, and when all three are empty the answer is Unicode.
    tallybrook::base::MapEnv env({{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}});
    EXPECT_EQ(LocaleIsUTF8(env), c.want);
  }
}

// On an ASCII terminal every drawn symbol is ASCII and the layout counts it as drawn.
TEST(Capabilities, ASCIISymbolsAreMeasuredAsDrawn) {
  // The symbol mode is process-wide state. It is switched back to Unicode at the end so later
  // tests see the default.
  SetUnicode(false);
  const SymbolSet& g = Symbols();
  for (const std::string* s :
       {&g.ellipsis, &g.dot,        &g.sep,         &g.chevron, &g.check,   &g.cross,
        &g.bullet,   &g.busy,       &g.none,        &g.left,    &g.right,   &g.up,
        &g.down,     &g.openQuote,  &g.closeQuote,  &g.hline,   &g.vline,   &g.topLeft,
        &g.topRight, &g.bottomLeft, &g.bottomRight, &g.teeLeft, &g.teeRight}) {
    // Each byte must be printable ASCII, 0x20 through 0x7e, so one byte counts as one drawn cell.
    for (char ch : *s) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << *s;
    for (char ch : *s) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << *s;
  }
  // An 8-cell limit with a 3-cell "..." keeps 5 letters. With the 1-cell Unicode ellipsis, 7
  // letters are kept.
  EXPECT_EQ(Truncate("abcdefghij", 8), "abcde...");
  // Without Unicode, the rounded border falls back to + - | corners and lines, and the width of 6
  // pads "hi" with four spaces.
  const std::string box = Style().Border(BorderKind::Rounded).Width(6).Render("hi");
  EXPECT_EQ(StripANSI(box), "+------+\n|hi    |\n+------+");
  SetUnicode(true);
  EXPECT_EQ(Truncate("abcdefghij", 8), "abcdefg\u2026");
}

}  // namespace
}  // namespace term
