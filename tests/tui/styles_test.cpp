/*
 * Checks the shared tui styles through the TuiTest fixture, which renders plain text by default
 * and switches to true colour only for the test that checks styling. The banner is checked first
 * by the width and text of its lines, then by which piece carries which palette style. The dialog,
 * tile and badge styles are checked by their rendered frames.
 */
#include "tui/styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/text.h"
#include "tui/tui_fixture.h"
#include "ui/palette.h"

namespace tallybrook::tui {
namespace {

using StylesTest = TuiTest;

TEST_F(StylesTest, BannerIsEmblemBlankLineAndSpacedName) {
  auto lines = PlainLines(banner());
  ASSERT_EQ(lines.size(), 5u);
  std::vector<int> widths;
  for (const auto& l : lines) widths.push_back(term::Width(l));
  // The last width is 19 because the 10 letters of the name are joined by 9 single spaces.
  EXPECT_EQ(widths, (std::vector<int>{7, 9, 7, 0, 19}));
  EXPECT_EQ(term::Width(lines[1].substr(0, lines[1].find("●"))), 4);  // the middle
  EXPECT_EQ(lines[4], "t a l l y b r o o k");
}

TEST_F(StylesTest, BannerColoursOnlyTheDotPieceBold) {
  UseColour();
  auto lines = term::Lines(banner());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[1].find(ui::AccentBold.Render("  ●  ")), std::string::npos);
  EXPECT_EQ(lines[0], ui::Accent.Render(term::StripANSI(lines[0])));
  EXPECT_EQ(lines[4], ui::Title.Render("t a l l y b r o o k"));
}

TEST_F(StylesTest, DialogIsRoundedWithRoomAroundTheText) {
  auto lines = PlainLines(dialogStyle.Render("hi"));
  // One blank line above and below and three blank columns on each side of "hi" give 10 columns by
  // 5 lines. Likewise, a width of 54 plus the two border columns gives 56.
  EXPECT_EQ(lines, (std::vector<std::string>{"╭────────╮", "│        │", "│   hi   │", "│        │",
                                             "╰────────╯"}));
  // A width is set on a copy; the shared style keeps none.
  EXPECT_EQ(term::Width(dialogStyle.Width(54).Render("hi")), 56);
  EXPECT_EQ(dialogStyle.GetWidth(), 0);
  EXPECT_EQ(PlainLines(tileStyle.Render("42")),
            (std::vector<std::string>{"╭──────╮", "│  42  │", "╰──────╯"}));
  EXPECT_EQ(PlainLines(badgeStyle.Render("Pro")), (std::vector<std::string>{" Pro "}));
}

}  // namespace
}  // namespace tallybrook::tui
