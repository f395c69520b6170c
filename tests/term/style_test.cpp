/*
 * Tests the styling layer: how colours become SGR parameters for each colour profile, how adaptive
 * colours pick a side from a process-wide dark or light background flag and a lazily asked
 * detector, and how layout (width, alignment, padding, borders, margins, inheritance) is measured
 * and drawn. Fixture tests change global profile and background state, so they go through
 * StyleTest, which puts that state back after each test. Profile and background detection take
 * their environment as a MapEnv argument, so those cases never read the real process environment.
 */
#include "term/style.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "term/background.h"

namespace term {
namespace {

using tallybrook::base::MapEnv;

// On a dark background the second hex is used (245;158;11) and on a light one the first
// (194;65;12), as the adaptive and detector tests check.
constexpr Color kAccent = Color::Adaptive("#c2410c", "#f59e0b");

// Sets the process-wide renderer state for one test and puts it back afterwards.
class StyleTest : public ::testing::Test {
 protected:
  // Saving here is what lets TearDown undo whatever profile a test chose with Use or SetProfile.
  void SetUp() override { saved_ = CurrentProfile(); }
  // The detector is cleared and the background set back to dark whatever the test did, so a test
  // that switches to light cannot change the expected output of later tests.
  void TearDown() override {
    SetProfile(saved_);
    SetBackgroundDetector(nullptr);
    SetDarkBackground(true);
  }
  static void Use(Profile p, bool dark) {
    SetProfile(p);
    SetDarkBackground(dark);
  }

 private:
  // Overwritten in SetUp before any test body runs.
  Profile saved_ = Profile::Ascii;
};

TEST_F(StyleTest, AsciiProfileEmitsNoEscapes) {
  Use(Profile::Ascii, true);
  Style s = Style().Bold().Italic().Foreground(kAccent).Background(Color("#000000"));
  EXPECT_EQ(s.Render("plain"), "plain");
  std::string boxed =
      s.Border(BorderKind::Rounded).BorderForeground(kAccent).Padding(1).Render("two\nlines");
  EXPECT_EQ(boxed.find('\x1b'), std::string::npos) << boxed;
  // Escapes are gone but the box glyphs stay: "lines" is 5 cells plus padding 1 on each side,
  // giving 7 dashes, and padding 1 also adds a blank row above and below the text.
  EXPECT_EQ(boxed, "╭───────╮\n│       │\n│ two   │\n│ lines │\n│       │\n╰───────╯");
}

// NO_COLOR takes the colour away, never the attributes that show focus and the cursor.
TEST_F(StyleTest, NoColorKeepsAttributesOnly) {
  Use(Profile::NoColor, true);
  const struct {
    Style style;
    std::string want;
  } cases[] = {
      {Style().Bold().Foreground(kAccent), "\x1b[1mx\x1b[0m"},
      {Style().Reverse().Background(kAccent), "\x1b[7mx\x1b[0m"},
      {Style().Underline(), "\x1b[4mx\x1b[0m"},
      {Style().Foreground(kAccent).Background(Color("#000000")), "x"},
  };
  // Each colour is dropped while bold, reverse and underline still come out as SGR codes.
  for (const auto& c : cases) EXPECT_EQ(c.style.Render("x"), c.want);
}

TEST_F(StyleTest, AdaptiveColourFollowsBackground) {
  Use(Profile::TrueColor, true);
  EXPECT_EQ(Style().Foreground(kAccent).Render("x"), "\x1b[38;2;245;158;11mx\x1b[0m");
  SetDarkBackground(false);
  EXPECT_EQ(Style().Foreground(kAccent).Render("x"), "\x1b[38;2;194;65;12mx\x1b[0m");
}

TEST_F(StyleTest, ColoursMapToTheProfile) {
  struct Case {
    Profile profile;
    Color color;
    bool background;
    std::string params;
  };
  // "#abc" doubles each digit, so a, b, c become 170, 187, 204. ANSI256 maps pure red to 196 and
  // mid grey to 244, and ANSI gives bright red as 91 and a blue background as 104. An empty
  // colour, an unparseable one, or the Ascii profile yields no parameters at all.
  const std::vector<Case> cases = {
      {Profile::TrueColor, Color("#abc"), false, "38;2;170;187;204"},
      {Profile::TrueColor, Color("#102030"), true, "48;2;16;32;48"},
      {Profile::ANSI256, Color("#ff0000"), false, "38;5;196"},
      {Profile::ANSI256, Color("#808080"), false, "38;5;244"},
      {Profile::ANSI256, Color("#f59e0b"), true, "48;5;214"},
      {Profile::ANSI, Color("#ff0000"), false, "91"},
      {Profile::ANSI, Color("#000000"), false, "30"},
      {Profile::ANSI, Color("#0000ff"), true, "104"},
      {Profile::TrueColor, Color(), false, ""},
      {Profile::TrueColor, Color("not a colour"), false, ""},
      {Profile::Ascii, Color("#ff0000"), false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorParams(c.color, c.background, c.profile), c.params) << c.params;
  }
}

TEST_F(StyleTest, AttributesComeBeforeColoursAndApplyPerLine) {
  Use(Profile::TrueColor, true);
  Style s = Style().Bold().Underline().Foreground(Color("#010203"));
  // Attribute codes 1 and 4 come before the colour, and every line is opened and reset on its own,
  // so a newline never carries styling across.
  EXPECT_EQ(s.Render("a\nb"), "\x1b[1;4;38;2;1;2;3ma\x1b[0m\n\x1b[1;4;38;2;1;2;3mb\x1b[0m");
  EXPECT_EQ(Style().Render("as is"), "as is");
}

TEST_F(StyleTest, DetectorAskedOnceAndOnlyForAdaptiveColourWithColour) {
  Use(Profile::Ascii, true);
  std::atomic<int> calls{0};
  SetBackgroundDetector([&] {
    calls++;
    return false;
  });
  // Forgets the known background, so the next adaptive colour under a colour profile has to ask
  // the detector.
  ResetBackground();
  Style().Foreground(kAccent).Render("x");  // no colour profile: nothing asked
  SetProfile(Profile::TrueColor);
  Style().Foreground(Color("#123456")).Render("x");  // not adaptive: nothing asked
  EXPECT_EQ(calls.load(), 0);

  // Four threads need the background at the same time, yet the count must reach exactly one; the
  // counter is atomic because the detector runs on those threads.
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; k++) {
    threads.emplace_back([] { Style().Foreground(kAccent).Render("x"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  // The detector answered false, so the light side of kAccent is used.
  EXPECT_EQ(Style().Foreground(kAccent).Render("x"), "\x1b[38;2;194;65;12mx\x1b[0m");
  EXPECT_EQ(calls.load(), 1);
}

TEST(DetectProfile, ReadsTerminalAndEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    bool terminal;
    Profile want;
  };
  // Without a terminal the result is Ascii whatever the variables say; TERM=dumb wins over
  // NO_COLOR and COLORTERM; an empty NO_COLOR is ignored; COLORTERM truecolor or 24bit gives
  // TrueColor, then TERM decides between ANSI256, ANSI and ANSI8.
  const std::vector<Case> cases = {
      {{{"COLORTERM", "truecolor"}}, false, Profile::Ascii},
      {{{"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}}, true, Profile::NoColor},
      {{{"NO_COLOR", "1"}}, false, Profile::Ascii},
      {{{"TERM", "dumb"}, {"NO_COLOR", "1"}}, true, Profile::Ascii},
      {{{"COLORTERM", "truecolor"}, {"NO_COLOR", ""}}, true, Profile::TrueColor},
      {{{"TERM", "dumb"}, {"COLORTERM", "truecolor"}}, true, Profile::Ascii},
      {{{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, true, Profile::TrueColor},
      {{{"TERM", "xterm-256color"}}, true, Profile::ANSI256},
      {{{"TERM", "xterm"}}, true, Profile::ANSI},
      {{{"TERM", "linux"}}, true, Profile::ANSI8},
      {{}, true, Profile::Ascii},  // no TERM: nothing known of the terminal
  };
  for (const auto& c : cases) {
    std::string vars;
    // Only labels a failing case with its variables.
    for (const auto& [k, v] : c.env) vars += k + "=" + v + " ";
    EXPECT_EQ(DetectProfile(MapEnv(c.env), c.terminal), c.want) << vars;
  }
}

TEST_F(StyleTest, WidthPadsAlignsAndWraps) {
  Use(Profile::Ascii, true);
  EXPECT_EQ(Style().Width(6).Render("ab"), "ab    ");
  EXPECT_EQ(Style().Width(6).Align(Position::Right).Render("ab"), "    ab");
  EXPECT_EQ(Style().Width(6).Align(Position::Center).Render("ab"), "  ab  ");
  EXPECT_EQ(Style().Width(5).Render("hello world"), "hello\nworld");
  // Width includes padding: the text wraps at the inner width.
  EXPECT_EQ(Style().Width(7).Padding(0, 1).Render("hello world"), " hello \n world ");
  EXPECT_EQ(Style().Align(Position::Right).Render("a\nabc"), "  a\nabc");
  // Each line is cut to 3 cells, then shorter lines are padded to the widest.
  EXPECT_EQ(Style().MaxWidth(3).Render("hello\nhi"), "hel\nhi ");
  EXPECT_EQ(Style().MaxHeight(1).Render("a\nb"), "a");
  EXPECT_EQ(Style().Height(3).AlignVertical(Position::Bottom).Render("a"), " \n \na");
  // A tab becomes four spaces and the carriage return is dropped.
  EXPECT_EQ(Style().Render("a\tb\r"), "a    b");
}

TEST_F(StyleTest, WidthFillKeepsBackgroundColour) {
  Use(Profile::TrueColor, true);
  // The fill after the text is its own styled run, so the padding cells keep the black background.
  EXPECT_EQ(Style().Background(Color("#000000")).Width(3).Render("a"),
            "\x1b[48;2;0;0;0ma\x1b[0m\x1b[48;2;0;0;0m  \x1b[0m");
}

TEST_F(StyleTest, BordersAndMargins) {
  Use(Profile::Ascii, true);
  EXPECT_EQ(Style().Border(BorderKind::Normal).Render("ab"), "┌──┐\n│ab│\n└──┘");
  // With only the first and third flags on, just the top and bottom edges are drawn.
  EXPECT_EQ(Style().Border(BorderKind::Double, true, false, true, false).Render("ab"),
            "══\nab\n══");
  // The wide character takes two cells, so the bottom edge has two ━.
  EXPECT_EQ(Style().Border(BorderKind::Thick).BorderTop(false).Render("日"), "┃日┃\n┗━━┛");
  BorderGlyphs ascii{"-", "-", "|", "|", "+", "+", "+", "+"};
  Style custom = Style().Border(ascii);
  EXPECT_EQ(custom.GetBorderKind(), BorderKind::Custom);
  EXPECT_EQ(custom.Render("x"), "+-+\n|x|\n+-+");
  // The top margin is a blank line as wide as the block: 2 margin cells plus the widest line of 2.
  EXPECT_EQ(Style().MarginLeft(2).MarginTop(1).Render("a\nbc"), "    \n  a \n  bc");

  Style framed = Style().Border(BorderKind::Rounded).Padding(1, 2).Margin(0, 1);
  // 2 border cells, 2 padding cells on each side and 1 margin cell on each side make 8;
  // vertically, 2 border rows and 1 padding row on each side make 4.
  EXPECT_EQ(framed.GetHorizontalFrameSize(), 2 + 4 + 2);
  EXPECT_EQ(framed.GetVerticalFrameSize(), 2 + 2);
  std::string out = framed.Render("abc");
  // Every line is the 3 cells of "abc" plus the 8 frame cells, 11 in all.
  for (const auto& line : Lines(out)) EXPECT_EQ(Width(line), 3 + 8) << out;
  EXPECT_EQ(Height(out), 1 + 4);
}

TEST_F(StyleTest, InlineDropsBreaksAndFrame) {
  Use(Profile::Ascii, true);
  // Inline joins the lines and ignores both padding and border.
  EXPECT_EQ(Style().Inline().Padding(1).Border(BorderKind::Normal).Render("a\nb"), "ab");
}

TEST_F(StyleTest, InheritFillsOnlyUnsetProperties) {
  Use(Profile::TrueColor, true);
  Style base = Style().Foreground(Color("#010101")).Bold().Padding(2);
  // Bold(false) counts as set, so Inherit keeps it and only fills the unset foreground.
  Style child = Style().Bold(false).Inherit(base);
  EXPECT_FALSE(child.GetBold());
  EXPECT_EQ(child.GetForeground(), Color("#010101"));
  EXPECT_EQ(child.GetPaddingLeft(), 0);  // padding is not inherited
  Style own = Style().Foreground(Color("#020202")).Inherit(base);
  EXPECT_EQ(own.GetForeground(), Color("#020202"));
  EXPECT_TRUE(own.GetBold());
}

TEST(Background, ParsesTerminalAnswers) {
  struct Case {
    std::string reply;
    std::optional<bool> dark;
  };
  // The answer may end with BEL or ST and may use 2 or 4 hex digits per channel; a DA1 answer
  // alone or a bad hex digit gives no answer.
  const std::vector<Case> cases = {
      {"\x1b]11;rgb:0000/0000/0000\x07\x1b[?62;22c", true},
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\", false},
      {"\x1b]11;rgb:ff/ff/ff\x07", false},
      {"\x1b]11;rgb:1e1e/1e1e/2e2e\x07", true},
      {"\x1b]11;rgb:fdfd/f6f6/e3e3\x07", false},
      {"\x1b[?62;22c", std::nullopt},  // only the DA1 answer: no OSC 11 support
      {"\x1b]11;rgb:zz/00/00\x07", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBackgroundReply(c.reply), c.dark) << c.reply;
}

TEST(Background, FallsBackToCOLORFGBGThenDark) {
  struct Case {
    std::string value;
    std::optional<bool> dark;
  };
  // The last field is the background: 0 and 8 count as dark, 7 and 15 as light; a single field or
  // a non-number gives no answer.
  const std::vector<Case> cases = {
      {"15;0", true},        {"15;8", true},     {"0;15", false},      {"0;7", false},
      {"0;default;0", true}, {"", std::nullopt}, {"15", std::nullopt}, {"0;x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DarkFromColorFGBG(c.value), c.dark) << c.value;
  // With no terminal to ask, COLORFGBG decides, and with nothing known the result is dark.
  EXPECT_FALSE(DetectDarkBackground(
      MapEnv(std::map<std::string, std::string>{{"COLORFGBG", "0;15"}}), false));
  EXPECT_TRUE(DetectDarkBackground(MapEnv(), false));
}

}  // namespace
}  // namespace term
