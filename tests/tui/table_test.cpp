#include "tui/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quote.h"
#include "support/tui_session.h"
#include "term/text.h"
#include "tui/styles.h"
#include "tui/tui_fixture.h"
#include "ui/palette.h"

namespace tallybrook::tui {
namespace {

using testing::Key;

// Rows "r0".."r<n-1>" with the id as the only cell and the search text.
std::vector<Row> Numbered(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    std::string id = "r" + std::to_string(i);
    rows.push_back(Row{id, {id}, id});
  }
  return rows;
}

std::vector<std::string> Ids(const Table& t) {
  std::vector<std::string> ids;
  for (int i : t.visible()) ids.push_back(t.rows()[i].id);
  return ids;
}

std::string SelectedId(const Table& t) { return t.selected() ? t.selected()->id : "<none>"; }

void Type(Table& t, const std::string& text) {
  for (const auto& key : Typing(text)) EXPECT_TRUE(t.update(key).handled);
}

class TableTest : public TuiTest {
 protected:
  Table names = newTable("No products yet.", {{"Name", 0, true}, {"Code", 8}});
  void SetUp() override {
    TuiTest::SetUp();
    names.setRows({
        {"p1", {"Acme Tools", "ACME"}, "acme tools acme"},
        {"p2", {"Globex", "GLX"}, "globex glx"},
        {"p3", {"Initech for Acme", "INI"}, "initech for acme ini"},
        {"p4", {"Straße Öl", "STR"}, searchText({"Straße Öl", "STR"})},
    });
  }
  void Filter(const std::string& text) {
    ASSERT_TRUE(names.update(Key("/")).handled);
    Type(names, text);
  }
};

TEST_F(TableTest, FilterLowersAndTrimsTheTypedTextOnly) {
  struct Case {
    std::string typed;
    std::vector<std::string> ids;
  } cases[] = {
      {"ACME", {"p1", "p3"}},  // capitals find the lower-case search text
      {"  globex  ", {"p2"}},  // surrounding blanks do not count
      {"or ac", {"p3"}},       // inner blanks do: a plain substring
      {"   ", {"p1", "p2", "p3", "p4"}},
      {"STRASSE ÖL", {"p4"}},  // folded beyond ASCII
      {"Straße", {"p4"}},
      {"meglo", {}},  // no match across two rows' texts
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Filter(c.typed);
    EXPECT_EQ(Ids(names), c.ids);
    EXPECT_TRUE(names.update(Key("esc")).handled);
    EXPECT_EQ(Ids(names).size(), 4u);
  }
}

TEST_F(TableTest, EmptyTableAndUnmatchedFilterExplainThemselves) {
  Table none = newTable("No products yet.", {{"Name", 0, true}});
  EXPECT_EQ(
      PlainLines(none.view(40, 10)),
      (std::vector<std::string>{"  " + term::PadRight("NAME", 38), "", "  No products yet."}));
  EXPECT_EQ(none.selected(), nullptr);

  Filter("Zzz");
  auto lines = PlainLines(names.view(60, 10));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 7), "  / Zzz");
  EXPECT_EQ(lines[3], "  Nothing matches “Zzz”. esc clears the filter.");
  EXPECT_EQ(names.selected(), nullptr);
}

TEST_F(TableTest, PromptOpensClosesAndKeepsTheFilter) {
  EXPECT_FALSE(names.capturing());
  Filter("acme");
  EXPECT_TRUE(names.capturing());
  // While the prompt is open, letters and shell keys are text for the filter.
  EXPECT_TRUE(names.update(Key("q")).handled);
  EXPECT_EQ(names.filterText(), "acmeq");
  EXPECT_TRUE(names.update(Key("backspace")).handled);

  // enter only closes the prompt; the second one is the tab's.
  EXPECT_TRUE(names.update(Key("enter")).handled);
  EXPECT_FALSE(names.capturing());
  EXPECT_EQ(Ids(names), (std::vector<std::string>{"p1", "p3"}));
  EXPECT_FALSE(names.update(Key("enter")).handled);
  EXPECT_EQ(PlainLines(names.view(60, 10))[1], "  / acme");  // kept filter still shown

  // esc with the prompt closed clears a kept filter; a second esc is the tab's.
  EXPECT_TRUE(names.update(Key("esc")).handled);
  EXPECT_EQ(Ids(names).size(), 4u);
  EXPECT_FALSE(names.update(Key("esc")).handled);
  EXPECT_EQ(PlainLines(names.view(60, 10))[1].find("› Acme Tools"), 0u);

  // down closes the prompt, keeps the filter and moves.
  Filter("acme");
  EXPECT_TRUE(names.update(Key("down")).handled);
  EXPECT_FALSE(names.capturing());
  EXPECT_EQ(SelectedId(names), "p3");
  EXPECT_EQ(names.filterText(), "acme");

  // esc while typing closes and clears.
  Filter("x");
  EXPECT_TRUE(names.update(Key("esc")).handled);
  EXPECT_FALSE(names.capturing());
  EXPECT_EQ(names.filterText(), "");
  EXPECT_FALSE(names.update(Key("x")).handled);
}

TEST_F(TableTest, NavigationKeysStopAtTheEnds) {
  struct Case {
    int rows;
    int start;  // rows moved down first
    std::string key;
    std::string want;
  } cases[] = {
      {25, 20, "pgdown", "r24"}, {25, 12, "pgdown", "r22"},  {25, 5, "pgup", "r0"},
      {25, 15, "pgup", "r5"},    {25, 0, "up", "r0"},        {25, 3, "up", "r2"},
      {25, 24, "down", "r24"},   {25, 7, "home", "r0"},      {25, 0, "end", "r24"},
      {0, 0, "end", "<none>"},   {0, 0, "pgdown", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " after " + std::to_string(c.start));
    Table t = newTable("none", {{"ID", 4}});
    t.setRows(Numbered(c.rows));
    for (int i = 0; i < c.start; ++i) t.update(Key("down"));
    EXPECT_TRUE(t.update(Key(c.key)).handled);
    EXPECT_EQ(SelectedId(t), c.want);
    EXPECT_GE(t.cursor(), 0);
  }
  Table t = newTable("none", {{"ID", 4}});
  EXPECT_FALSE(t.update(Key("enter")).handled);
  EXPECT_FALSE(t.update(Key("x")).handled);
}

TEST_F(TableTest, ReloadFollowsTheRowByIdOrClamps) {
  Table t = newTable("none", {{"ID", 4}});
  t.setRows(Numbered(6));
  for (int i = 0; i < 4; ++i) t.update(Key("down"));
  ASSERT_EQ(SelectedId(t), "r4");

  // r4 moved to the front.
  t.setRows({{"r4", {}, "r4"}, {"r0", {}, "r0"}, {"r1", {}, "r1"}, {"r2", {}, "r2"}});
  EXPECT_EQ(t.cursor(), 0);
  EXPECT_EQ(SelectedId(t), "r4");

  // Gone: the cursor keeps its position (0 here, then 2 below).
  t.setRows(Numbered(3));
  EXPECT_EQ(SelectedId(t), "r0");
  t.update(Key("end"));
  t.setRows({{"x", {}, "x"}, {"y", {}, "y"}, {"z", {}, "z"}, {"w", {}, "w"}});
  EXPECT_EQ(SelectedId(t), "z");
  // Gone and the list shorter: clamped to the last row.
  t.setRows({{"a", {}, "a"}});
  EXPECT_EQ(SelectedId(t), "a");

  // Repeated ids: the last one wins.
  t.setRows({{"a", {"first"}, "a"}, {"b", {}, "b"}, {"a", {"second"}, "a"}});
  EXPECT_EQ(t.cursor(), 2);
}

TEST_F(TableTest, FilterAndCursorSurviveAReload) {
  Filter("acme");
  names.update(Key("down"));  // closes the prompt on p3
  ASSERT_EQ(SelectedId(names), "p3");
  names.setRows({
      {"p3", {"Initech for Acme", "INI"}, "initech for acme ini"},
      {"p4", {"Acme Labs", "LAB"}, "acme labs lab"},
      {"p2", {"Globex", "GLX"}, "globex glx"},
  });
  EXPECT_EQ(Ids(names), (std::vector<std::string>{"p3", "p4"}));
  EXPECT_EQ(SelectedId(names), "p3");
  EXPECT_EQ(names.filterText(), "acme");
}

// While the query only grows the table looks among its previous matches; every other edit, and
// a reload, looks at all rows again. Each step is checked against the rows that hold the query.
TEST_F(TableTest, EveryEditOfTheQueryShowsTheRowsThatHoldIt) {
  auto rowsOf = [](const std::vector<std::string>& texts) {
    std::vector<Row> rows;
    for (size_t i = 0; i < texts.size(); ++i) rows.push_back({std::to_string(i), {}, texts[i]});
    return rows;
  };
  const std::vector<std::string> first = {"acme tools", "ac dc", "mac",   "acme",
                                          "bacme x",    "cme",   "a c m", "xacmey"};
  const std::vector<std::string> second = {"acmex", "tools", "xac", "nacmen"};
  Table t = newTable("none", {{"Text", 0, true}});
  t.setRows(rowsOf(first));
  const std::vector<std::string>* shown = &first;
  auto expected = [&] {
    const std::string needle = term::FoldCase(base::Trim(t.filterText()));
    std::vector<std::string> ids;
    for (size_t i = 0; i < shown->size(); ++i) {
      if ((*shown)[i].find(needle) != std::string::npos) ids.push_back(std::to_string(i));
    }
    return ids;
  };
  ASSERT_TRUE(t.update(Key("/")).handled);
  // Typed keys, "reload" swaps the rows in between.
  const std::vector<std::string> steps = {
      "a",      "c", "m",    "e",    "backspace", "home",      "x",         "end",
      "reload", "e", "left", "left", "q",         "backspace", "backspace", "backspace"};
  for (const auto& step : steps) {
    SCOPED_TRACE(step + " after " + t.filterText());
    if (step == "reload") {
      t.setRows(rowsOf(second));
      shown = &second;
    } else {
      EXPECT_TRUE(t.update(Key(step)).handled);
    }
    EXPECT_EQ(Ids(t), expected());
  }
}

TEST_F(TableTest, ScrollsOneRowAtATimeWithThePositionLine) {
  Table t = newTable("none", {{"ID", 4}});
  t.setRows(Numbered(41));
  auto lines = PlainLines(t.view(30, 10));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "  ID  ");
  EXPECT_EQ(lines[1], "› r0  ");
  EXPECT_EQ(lines[8], "  r7  ");
  EXPECT_EQ(lines[9], "  1 of 41");

  for (int i = 0; i < 8; ++i) t.update(Key("down"));
  lines = PlainLines(t.view(30, 10));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1], "  r1  ");
  EXPECT_EQ(lines[8], "› r8  ");
  EXPECT_EQ(lines[9], "  9 of 41");
  t.update(Key("down"));
  lines = PlainLines(t.view(30, 10));
  EXPECT_EQ(lines[1], "  r2  ");
  EXPECT_EQ(lines[8], "› r9  ");

  // Going back up scrolls only once the cursor leaves the top.
  for (int i = 0; i < 7; ++i) t.update(Key("up"));
  EXPECT_EQ(PlainLines(t.view(30, 10))[1], "› r2  ");
  t.update(Key("up"));
  EXPECT_EQ(PlainLines(t.view(30, 10))[1], "› r1  ");

  // The open prompt takes a line from the rows.
  t.update(Key("/"));
  lines = PlainLines(t.view(30, 10));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1].substr(0, 4), "  / ");
  EXPECT_EQ(lines[9], "  2 of 41");

  // Everything fits: no position line.
  t.update(Key("esc"));
  t.setRows(Numbered(9));
  lines = PlainLines(t.view(30, 10));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[9], "  r8  ");
}

TEST_F(TableTest, ShrinkingListShowsRowsAboveInsteadOfBlankLines) {
  Table t = newTable("none", {{"ID", 4}});
  t.setRows(Numbered(41));
  t.update(Key("end"));
  t.view(30, 10);
  t.setRows(Numbered(5));
  auto lines = PlainLines(t.view(30, 10));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "  r0  ");
  EXPECT_EQ(lines[5], "› r4  ");
}

TEST_F(TableTest, RowsWithoutCellsAreMadeOnlyWhenOnScreen) {
  Table t = newTable("none", {{"ID", 4}, {"N", 4}});
  std::vector<Row> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(Row{.id = "r" + std::to_string(i)});
  rows[1].cells = {"own", "1"};  // a row with cells keeps them
  t.setRows(std::move(rows));
  std::vector<size_t> made;
  t.setCellMaker([&](size_t at) {
    made.push_back(at);
    return std::vector<std::string>{"m" + std::to_string(at), "x"};
  });
  auto lines = PlainLines(t.view(30, 5));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "› m0    x   ");
  EXPECT_EQ(lines[2], "  own   1   ");
  EXPECT_EQ(lines[3], "  m2    x   ");
  EXPECT_EQ(made, (std::vector<size_t>{0, 2}));

  made.clear();
  t.update(Key("end"));
  lines = PlainLines(t.view(30, 5));
  EXPECT_EQ(lines[3], "› m999  x   ");
  EXPECT_EQ(made, (std::vector<size_t>{997, 998, 999}));
}

TEST_F(TableTest, FlexibleColumnsShareWhatIsLeft) {
  Table t = newTable("none", {{"Key", 12}, {"Status", 10}, {"Customer", 0, true}});
  EXPECT_EQ(t.widths(58), (std::vector<int>{12, 10, 32}));  // a table 60 wide
  EXPECT_EQ(t.widths(28), (std::vector<int>{12, 10, 8}));   // 30 wide: never under 8

  t.setRows({{"k", {"ABCD-1234", "active", "Initech"}, "x"}});
  auto lines = PlainLines(t.view(60, 5));
  EXPECT_EQ(term::Width(lines[0]), 60);
  EXPECT_EQ(lines[0], "  " + term::PadRight("KEY", 12) + "  " + term::PadRight("STATUS", 10) +
                          "  " + term::PadRight("CUSTOMER", 32));
  // The columns at their narrowest are wider than 30: the row is cut at the edge.
  const auto narrow = PlainLines(t.view(30, 5));
  EXPECT_EQ(narrow[1], term::Truncate("› ABCD-1234     active      Initech", 30)) << narrow[1];

  Table two = newTable("none", {{"A", 4}, {"B", 0, true}, {"C", 0, true}});
  EXPECT_EQ(two.widths(25), (std::vector<int>{4, 8, 8}));  // (25 - 4 - 4) / 2 = 8
  EXPECT_EQ(two.widths(45), (std::vector<int>{4, 18, 18}));
}

TEST_F(TableTest, MissingCellsAreEmptyAndCursorRowIsMarked) {
  Table t = newTable("none", {{"Name", 6}, {"Code", 4}});
  t.setRows({{"a", {"alpha"}, "alpha"}, {"b", {"beta", "B"}, "beta"}});
  auto lines = PlainLines(t.view(20, 5));
  EXPECT_EQ(lines[1], "› alpha       ");
  EXPECT_EQ(lines[2], "  beta    B   ");
}

TEST_F(TableTest, CursorRowDrawsItsFirstCellInTitle) {
  UseColour();
  Table t = newTable("none", {{"Name", 10}, {"State", 8}});
  t.setRows({{"a", {ui::Bad.Render("alpha"), ui::Bad.Render("down")}, "alpha"},
             {"b", {ui::Bad.Render("beta"), ui::Bad.Render("down")}, "beta"}});
  auto lines = term::Lines(t.view(40, 5));
  std::string bad = ui::Bad.Render("x");
  std::string badOpen = bad.substr(0, bad.find('x'));
  std::string title = ui::Title.Render("x");
  std::string titleOpen = title.substr(0, title.find('x'));
  // Cursor row: first cell in Title, the second keeps its own colour.
  EXPECT_NE(lines[1].find(titleOpen + "alpha"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].find(badOpen + "alpha"), std::string::npos);
  EXPECT_NE(lines[1].find(badOpen + "down"), std::string::npos);
  // Other rows keep all their styling.
  EXPECT_NE(lines[2].find(badOpen + "beta"), std::string::npos);
  // The cursor row lies on a bar of its own colour, which the cells' resets do not end.
  std::string bar = selectedStyle.Render("x");
  std::string barOpen = bar.substr(0, bar.find('x'));
  ASSERT_FALSE(barOpen.empty());
  EXPECT_EQ(lines[1].rfind(barOpen, 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("\x1b[0m" + barOpen + "  " + badOpen + "down"), std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[2].find(barOpen), std::string::npos);
}

TEST_F(TableTest, CellCutsAndPadsToExactWidth) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  } cases[] = {
      {"abcdefghij", 5, "abcd…"},
      {"abcde", 5, "abcde"},
      {"ab", 5, "ab   "},
      {"日本語", 5, "日本…"},
      {"日本語", 4, "日… "},
      {"日本語", 6, "日本語"},
      {"abc", 1, "…"},
      {"abc", 0, ""},
      {"", 3, "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    std::string got = cell(c.text, c.width);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(term::Width(got), c.width);
  }
}

TEST_F(TableTest, CellKeepsStylingAcrossTheCut) {
  UseColour();
  std::string styled = "id " + ui::Bad.Render("revoked") + " now";
  std::string got = cell(styled, 8);
  EXPECT_EQ(term::StripANSI(got), "id revo…");
  EXPECT_EQ(term::Width(got), 8);
  std::string bad = ui::Bad.Render("x");
  std::string open = bad.substr(0, bad.find('x'));
  std::string close = bad.substr(bad.find('x') + 1);
  // The tail sits inside the colour, which is still closed afterwards.
  EXPECT_NE(got.find(open + "revo…" + close), std::string::npos) << got;
  EXPECT_EQ(cell(styled, 20), styled + std::string(6, ' '));
}

}  // namespace
}  // namespace tallybrook::tui
