/*
 * Checks the helpers that turn times, status words, licence data and rows into terminal text:
 * relative times, dates, masking, status marks, message lines, cards and tables. Tests whose
 * output depends on colour derive from RenderTest and call Use to fix a profile first. Ascii tests
 * compare exact strings, while TrueColor tests compare against the palette styles' own Render
 * results rather than literal escapes. Every relative time is measured against the fixed kNow, so
 * results do not depend on the clock. The last two tests require that no output, including those
 * built from outside text, contains ESC, or BEL in the second.
 */
#include "ui/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "term/text.h"
#include "ui/palette.h"
#include "ui_fixture.h"

namespace tallybrook::ui {
namespace {

using base::Time;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// A fixed instant, so every relative time is computed against the same now.
const Time kNow = Time::FromUnix(1'750'000'000);

// Concatenates n copies; used to build the card's horizontal border.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int k = 0; k < n; k++) out.append(s);
  return out;
}

using TextTest = RenderTest;

TEST(Ago, Boundaries) {
  struct Case {
    std::chrono::nanoseconds ago;
    std::string want;
  };
  // Cases sit on each unit's edges: under 60 s either way is just now, then minutes below an hour,
  // hours below 48 h, days below 60 days (5,184,000 s), months below 730 days, then years; 729
  // days shows 24mo and 730 shows 2y.
  const std::vector<Case> cases = {
      {seconds(0), "just now"},
      {seconds(59), "just now"},
      {seconds(-59), "just now"},
      {seconds(60), "1m ago"},
      {seconds(61), "1m ago"},
      {minutes(59) + seconds(59), "59m ago"},
      {hours(1), "1h ago"},
      {hours(47) + minutes(59), "47h ago"},
      {hours(48), "2d ago"},
      {hours(24 * 59), "59d ago"},
      {seconds(5'184'000) - seconds(1), "59d ago"},
      {hours(24 * 60), "2mo ago"},
      {hours(24 * 729), "24mo ago"},
      {hours(24 * 730), "2y ago"},
      {hours(24 * 365 * 5), "5y ago"},
      {-minutes(5), "in 5m"},
      {-hours(72), "in 3d"},
  };
  for (const auto& c : cases) {
    // Subtracting ago from kNow places positive durations in the past and negative ones ahead,
    // which gives the in Nm forms.
    EXPECT_EQ(Ago(kNow.Add(-c.ago), kNow), c.want) << c.ago.count();
  }
  // A default Time counts as unset and shows a dash.
  EXPECT_EQ(Ago(Time(), kNow), "—");
}

// More than 292 years apart, where a nanosecond count no longer holds the difference.
TEST_F(TextTest, FarApartTimesKeepTheirDirection) {
  Use(term::Profile::TrueColor);
  // Dereferenced without a check; both dates are valid RFC 3339.
  const Time never = *Time::ParseRFC3339("9999-12-31T23:59:59Z");
  const Time old = *Time::ParseRFC3339("1700-01-01T00:00:00Z");
  EXPECT_EQ(Ago(never, kNow), "in 7979y");
  EXPECT_EQ(Ago(old, kNow), "325y ago");
  // Until never switches to days, so a far date gives a large hour count.
  EXPECT_EQ(Until(never, kNow), "69903417h left");
  EXPECT_EQ(Until(old, kNow), Bad.Render("expired"));
}

TEST_F(TextTest, UntilBoundariesAndStyles) {
  Use(term::Profile::TrueColor);
  struct Case {
    std::chrono::nanoseconds ahead;
    std::string want;
  };
  // Under an hour is Caution, an hour or more is plain, and zero or past is Bad expired; hours
  // round to nearest, so 1h29m shows 1h and 1h30m shows 2h.
  const std::vector<Case> cases = {
      {seconds(30), Caution.Render("under a minute left")},
      {seconds(59), Caution.Render("under a minute left")},
      {seconds(60), Caution.Render("1m left")},
      {minutes(59) + seconds(59), Caution.Render("59m left")},
      {hours(1), "1h left"},
      {hours(1) + minutes(29), "1h left"},
      {hours(1) + minutes(30), "2h left"},
      {hours(72), "72h left"},
      {seconds(0), Bad.Render("expired")},
      {-seconds(1), Bad.Render("expired")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Until(kNow.Add(c.ahead), kNow), c.want) << c.ahead.count();
  }
  // An unset Time gives unknown, with no style.
  EXPECT_EQ(Until(Time(), kNow), "unknown");
}

TEST(Date, LocalDayMonthYear) {
  // Noon UTC: the same calendar day in every zone within twelve hours of UTC.
  auto t = Time::ParseRFC3339("2025-03-05T12:00:00Z");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(Date(*t), "5 Mar 2025");
  // The optional overload gives the same text; an empty optional and a default Time both read
  // never.
  EXPECT_EQ(Date(std::optional<Time>(*t)), "5 Mar 2025");
  EXPECT_EQ(Date(std::nullopt), "never");
  EXPECT_EQ(Date(Time()), "never");
}

TEST(Mask, KeepsOnlyTheFirstGroup) {
  // Everything after the first hyphen becomes X except further hyphens, so group lengths stay
  // visible; AB--CD keeps both hyphens and masks CD, and é, two bytes in UTF-8, becomes XX.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABCD-EFGH-IJKL-MNOP", "ABCD-XXXX-XXXX-XXXX"},
      {"TB-12345-ab", "TB-XXXXX-XX"},
      {"NOHYPHEN", "NOHYPHEN"},
      {"", ""},
      {"AB--CD", "AB--XX"},
      {"-AB", "-XX"},
      {"KEY-é", "KEY-XX"},  // X per byte
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Mask(in), want) << in;
}

TEST_F(TextTest, StatusPicksStyleByWord) {
  Use(term::Profile::TrueColor);
  struct Case {
    std::string word;
    const term::Style* style;
    std::string shown;
  };
  // Matching ignores case and the shown word is lower-cased; anything outside the listed words,
  // even the prefix activ or an empty string, falls to Muted.
  const std::vector<Case> cases = {
      {"active", &Good, "active"},
      {"Active", &Good, "active"},
      {"ACTIVE", &Good, "active"},
      {"up", &Good, "up"},
      {"valid", &Good, "valid"},
      {"down", &Bad, "down"},
      {"expired", &Bad, "expired"},
      {"REVOKED", &Bad, "revoked"},
      {"disabled", &Caution, "disabled"},
      {"expiring", &Caution, "expiring"},
      {"SUSPENDED", &Caution, "suspended"},
      {"deactivated", &Muted, "deactivated"},
      {"", &Muted, ""},
      {"activ", &Muted, "activ"},
  };
  for (const auto& c : cases) {
    // Each expectation is the style's own rendering of a dot, a space and the word, so the test
    // holds for any palette colours.
    EXPECT_EQ(Status(c.word), c.style->Render("● " + c.shown)) << c.word;
  }
}

TEST_F(TextTest, MessageLines) {
  // With Ascii the marks are still printed but carry no style.
  Use(term::Profile::Ascii);
  EXPECT_EQ(Success("Done"), "✓ Done");
  EXPECT_EQ(Warn("Careful"), "! Careful");
  EXPECT_EQ(Info("Note"), "› Note");
  EXPECT_EQ(Hint("Create one:", "tallybrook keys create"), "Create one: tallybrook keys create");
  Use(term::Profile::TrueColor);
  EXPECT_EQ(Success("Done"), Good.Render("✓") + " Done");
  // The label is rendered Muted with its trailing space inside the style, and the command in the
  // Code style.
  EXPECT_EQ(Hint("Next:", "tb x"), Muted.Render("Next: ") + Code.Render("tb x"));
}

TEST(Terms, TypeMachinesAndDuration) {
  // Machine counts are printed as given, zero and negatives included, singular only for 1; a
  // missing count reads unlimited, and an empty type leaves the separator first.
  EXPECT_EQ(Terms("perpetual", std::nullopt), "Perpetual · unlimited machines");
  EXPECT_EQ(Terms("TRIAL", 1), "Trial · 1 machine");
  EXPECT_EQ(Terms("subscription", 0), "Subscription · 0 machines");
  EXPECT_EQ(Terms("subscription", -2), "Subscription · -2 machines");
  EXPECT_EQ(Terms("", 3), " · 3 machines");
  // PolicyText adds the duration in days with no singular form, so 1 gives 1 days, or never
  // expires when absent.
  EXPECT_EQ(PolicyText("SUBSCRIPTION", 2, 365), "Subscription · 2 machines · 365 days");
  EXPECT_EQ(PolicyText("perpetual", std::nullopt, std::nullopt),
            "Perpetual · unlimited machines · never expires");
  EXPECT_EQ(PolicyText("trial", 1, 1), "Trial · 1 machine · 1 days");
  // titleCase upper-cases the first letter and lower-cases the rest.
  EXPECT_EQ(titleCase("hELLO"), "Hello");
  EXPECT_EQ(titleCase(""), "");
}

TEST_F(TextTest, CardPadsLabelsInARoundedBox) {
  Use(term::Profile::Ascii);
  // An empty title adds no title line; labels pad to the widest plus two spaces, so the inner
  // width is 2 + 7 + 2 + 9 + 2 = 22 for Product and ABCD-XXXX, matching the bar.
  std::string card = Card("", {{"Key", "ABCD-XXXX"}, {"Product", "Pro"}});
  const std::string bar = Repeat("─", 22);
  EXPECT_EQ(card, "╭" + bar + "╮\n" +
                      "│  Key      ABCD-XXXX  │\n"
                      "│  Product  Pro        │\n" +
                      "╰" + bar + "╯");

  // Index 0 is the top border, so 1 is the title and 2 the first row.
  std::string titled = Card("Licence", {{"Status", "active"}});
  EXPECT_EQ(term::Lines(titled)[1], "│  Licence         │");
  EXPECT_EQ(term::Lines(titled)[2], "│  Status  active  │");
}

TEST_F(TextTest, CardKeepsStyledValuesAndColoursItsBorder) {
  Use(term::Profile::TrueColor);
  std::string value = Good.Render("● active");
  std::string card = Card("T", {{"Status", value}});
  EXPECT_NE(card.find(value), std::string::npos);
  EXPECT_NE(card.find("\x1b[38;2;63;63;70m╭"), std::string::npos);  // BorderColor, dark
  // Width ignores escapes: two borders, two margins, six for Status, two between, eight for the
  // dot and active, and two more margin give 22.
  EXPECT_EQ(term::Width(card), 2 + 2 + 6 + 2 + 8 + 2);
}

TEST_F(TextTest, TableAlignsColumnsByCells) {
  Use(term::Profile::Ascii);
  // No line ends in blanks: the last column has no padding, and neither have empty cells at
  // the end of a row.
  EXPECT_EQ(Table({"NAME", "STATUS"}, {}), "NAME   STATUS");
  // Columns sit three spaces apart and are sized by display cells, not bytes: 日本語 takes six cells,
  // so STATUS begins after nine.
  EXPECT_EQ(Table({"NAME", "STATUS"}, {{"日本語", "active"}, {"b", "x"}}),
            "NAME     STATUS\n"
            "日本語   active\n"
            "b        x");
  // A short row is accepted and its missing cells print nothing.
  EXPECT_EQ(Table({"A", "B"}, {{"x"}}), "A   B\nx");
  // A middle empty cell is still padded so z stays under C; only empties at a row's end are
  // dropped.
  EXPECT_EQ(Table({"A", "B", "C"}, {{"x", "", "z"}, {"x", "", ""}}), "A   B   C\nx       z\nx");
}

// In a narrow terminal the flexible columns are cut with "…" so each row stays one line; with
// no width (a pipe) every value stays whole.
TEST_F(TextTest, TableFitsTheWidthByCuttingFlexibleColumns) {
  Use(term::Profile::Ascii);
  const std::vector<std::string> head = {"KEY", "CUSTOMER", "STATUS"};
  const std::vector<std::vector<std::string>> rows = {
      {"K7Q2", "Jane Doe <jane@example.com>", "active"},
      {"M3X9", "Al <al@x.io>", "revoked"},
  };
  // TableFit holds a total width and the indexes of columns that may be cut; an empty one means no
  // limit. At width 30, KEY takes 4 + 3 cells and STATUS 3 + 7, leaving CUSTOMER 30 − 7 − 3 − 7 =
  // 13, so the long name becomes Jane Doe <ja…. At width 10 the column stops at 8 cells and the
  // row exceeds the limit.
  const struct {
    std::string name;
    TableFit fit;
    std::vector<std::string> want;
  } cases[] = {
      {"unbounded",
       {},
       {"KEY    CUSTOMER                      STATUS",
        "K7Q2   Jane Doe <jane@example.com>   active",
        "M3X9   Al <al@x.io>                  revoked"}},
      {"wide enough",
       {44, {1}},
       {"KEY    CUSTOMER                      STATUS",
        "K7Q2   Jane Doe <jane@example.com>   active",
        "M3X9   Al <al@x.io>                  revoked"}},
      {"narrow: the customer is cut",
       {30, {1}},
       {"KEY    CUSTOMER        STATUS", "K7Q2   Jane Doe <ja…   active",
        "M3X9   Al <al@x.io>    revoked"}},
      {"too narrow: the column keeps its floor",
       {10, {1}},
       {"KEY    CUSTOMER   STATUS", "K7Q2   Jane Do…   active", "M3X9   Al <al@…   revoked"}},
      {"a header wider than the floor is cut too",
       {30, {0, 1}},
       {"KEY    CUSTOMER        STATUS", "K7Q2   Jane Doe <ja…   active",
        "M3X9   Al <al@x.io>    revoked"}},
      {"no flexible column: nothing is cut",
       {30, {}},
       {"KEY    CUSTOMER                      STATUS",
        "K7Q2   Jane Doe <jane@example.com>   active",
        "M3X9   Al <al@x.io>                  revoked"}},
  };
  for (const auto& c : cases) {
    // term::Lines splits on newlines, so each row is compared on its own.
    EXPECT_EQ(term::Lines(Table(head, rows, c.fit)), c.want) << c.name;
  }
  // A header wider than what its column keeps is cut as well.
  EXPECT_EQ(Table({"A", "LONG HEADER NAME"}, {{"x", "y"}}, {12, {1}}), "A   LONG HE…\nx   y");
}

TEST_F(TextTest, TableCutKeepsTheCellsStyling) {
  Use(term::Profile::TrueColor);
  const std::string name = "Jane Doe" + Muted.Render(" <jane@example.com>");
  // Width 13 leaves 13 − 3 − 1 = 9 cells for CUSTOMER, so the cut falls inside the styled part and
  // the ellipsis follows Jane Doe.
  const auto lines = term::Lines(Table({"CUSTOMER", "X"}, {{name, "y"}}, {13, {0}}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(term::StripANSI(lines[1]), "Jane Doe…   y");
  // The cut row fills exactly the limit.
  EXPECT_EQ(term::Width(lines[1]), 13);
}

TEST_F(TextTest, TableMeasuresStyledCellsWithoutEscapes) {
  Use(term::Profile::TrueColor);
  std::string cell = Bad.Render("revoked");
  // The styled cell is measured by its visible width, seven, so the plain up row is padded to
  // match.
  std::string table = Table({"S", "NAME"}, {{cell, "a"}, {"up", "b"}});
  std::vector<std::string> lines = term::Lines(table);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(term::StripANSI(lines[1]), "revoked   a");
  EXPECT_EQ(term::StripANSI(lines[2]), "up        b");
  // rfind at position 0 checks that the row begins with the styled cell, byte for byte.
  EXPECT_EQ(lines[1].rfind(cell, 0), 0u);  // the cell is passed through as is
  EXPECT_NE(lines[0].find("\x1b[1;38;2;161;161;170m"), std::string::npos);  // bold muted header
}

TEST_F(TextTest, NothingEscapesWithoutColour) {
  Use(term::Profile::Ascii);
  const std::vector<std::string> outputs = {
      Status("active"),
      Success("x"),
      Warn("x"),
      Info("x"),
      Hint("a:", "b"),
      Card("T", {{"K", "V"}}),
      Table({"H"}, {{"c"}}),
      Until(kNow.Add(minutes(5)), kNow),
      Until(kNow.Add(-minutes(5)), kNow),
      Logo(),
  };
  // ESC starts every ANSI sequence, so finding none shows nothing was styled.
  for (const auto& s : outputs) EXPECT_EQ(s.find('\x1b'), std::string::npos) << s;
}

TEST_F(TextTest, OutsideTextCannotReachTheTerminal) {
  Use(term::Profile::Ascii);
  // The string mixes ESC- and BEL-based control sequences with a raw 0x9b byte.
  const std::string evil = "x\x1b]0;owned\x07\x1b[2J\x9b";
  const std::vector<std::string> outputs = {
      Status(evil),
      Hint(evil, evil),
      Card(evil, {{evil, Clean(evil)}}),
      Table({evil}, {{Clean(evil)}}),
      Terms(evil, 1),
      Mask(evil + "-" + evil),
      Clean(evil),
  };
  for (const auto& s : outputs) {
    EXPECT_EQ(s.find('\x1b'), std::string::npos) << s;
    EXPECT_EQ(s.find('\x07'), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace tallybrook::ui
