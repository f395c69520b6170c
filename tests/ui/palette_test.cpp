#include "ui/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace tallybrook::ui {
namespace {

using PaletteTest = RenderTest;

TEST_F(PaletteTest, PlainWithoutColourProfile) {
  Use(term::Profile::Ascii);
  EXPECT_EQ(Logo(), "● tallybrook");
  for (const auto* s :
       {&Title, &Muted, &Faint, &Accent, &AccentBold, &Good, &Bad, &Caution, &Code, &Strong}) {
    EXPECT_EQ(s->Render("text"), "text");
  }
}

// The relative luminance of a colour, and the contrast of two, as the web's accessibility
// guidelines define them (1 for equal colours, 21 for black on white).
double luminance(term::Color::RGB c) {
  auto channel = [](uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast(term::Color::RGB a, term::Color::RGB b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every style that writes text stays readable on a usual light and dark terminal background,
// and each one follows the background (a colour fit for one is not kept for the other). Faint
// text recedes further than muted text, but stays visible.
TEST_F(PaletteTest, TextIsReadableOnLightAndDarkBackgrounds) {
  const term::Color::RGB light = term::Color::parse("#ffffff");
  const term::Color::RGB dark = term::Color::parse("#1e1e1e");
  struct Case {
    const char* name;
    const term::Style& style;
    double least;  // the contrast it needs on both backgrounds
  };
  const Case cases[] = {
      {"Title", Title, 4.5},
      {"Strong", Strong, 4.5},
      {"Muted", Muted, 3},
      {"Accent", Accent, 3},
      {"AccentBold", AccentBold, 3},
      {"Code", Code, 3},
      {"Good", Good, 3},
      {"Bad", Bad, 3},
      {"Caution", Caution, 3},
      {"Faint", Faint, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const term::Color fg = c.style.GetForeground();
    ASSERT_TRUE(fg.light.set && fg.dark.set);
    EXPECT_TRUE(fg.adaptive());
    EXPECT_GE(contrast(fg.light, light), c.least);
    EXPECT_GE(contrast(fg.dark, dark), c.least);
  }
  const term::Color faint = Faint.GetForeground(), muted = Muted.GetForeground();
  EXPECT_LT(contrast(faint.light, light), contrast(muted.light, light));
  EXPECT_LT(contrast(faint.dark, dark), contrast(muted.dark, dark));
}

TEST_F(PaletteTest, LogoIsTheAccentDotAndTheName) {
  for (bool dark : {true, false}) {
    Use(term::Profile::TrueColor, dark);
    EXPECT_EQ(Logo(), AccentBold.Render("●") + " " + Title.Render("tallybrook")) << dark;
  }
}

// The roles a reader tells apart by colour alone: each profile, on dark and on light
// backgrounds, draws them with SGR codes of their own.
TEST_F(PaletteTest, EveryProfileKeepsTheRolesApart) {
  struct Case {
    term::Profile profile;
    bool dark;
    // Good, bad, caution, accent, muted; empty: only checked for being distinct.
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {term::Profile::ANSI, true, {"94", "91", "93", "95", "37"}},
      {term::Profile::ANSI, false, {"34", "31", "33", "35", "90"}},
      {term::Profile::ANSI8, true, {"1;34", "1;31", "1;33", "1;35", "37"}},
      {term::Profile::ANSI8, false, {"34", "31", "33", "35", "1;30"}},
      {term::Profile::ANSI256, true, {}},
      {term::Profile::ANSI256, false, {}},
      {term::Profile::TrueColor, true, {}},
      {term::Profile::TrueColor, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.profile)) + (c.dark ? " dark" : " light"));
    Use(c.profile, c.dark);
    std::vector<std::string> codes;
    for (const auto* s : {&Good, &Bad, &Caution, &Accent, &Muted}) {
      const std::string r = s->Render("x");
      ASSERT_EQ(r.rfind("\x1b[", 0), 0u) << r;
      codes.push_back(r.substr(2, r.find('m') - 2));
    }
    for (size_t i = 0; i < codes.size(); ++i) {
      for (size_t j = i + 1; j < codes.size(); ++j) {
        EXPECT_NE(codes[i], codes[j]) << i << " " << j;
      }
    }
    if (!c.codes.empty()) {
      EXPECT_EQ(codes, c.codes);
    }
  }
  // The plan badge: white on the accent, never white on bright yellow.
  Use(term::Profile::ANSI, true);
  const std::string badge =
      term::Style().Foreground(WhiteColor).Background(AccentColor).Render("Growth plan");
  EXPECT_EQ(badge, "\x1b[97;105mGrowth plan\x1b[0m");
}

}  // namespace
}  // namespace tallybrook::ui
