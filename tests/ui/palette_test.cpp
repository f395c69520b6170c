#include "ui/palette.h"

#include <gtest/gtest.h>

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

TEST_F(PaletteTest, AccentFollowsTheBackground) {
  Use(term::Profile::TrueColor, true);
  EXPECT_EQ(Accent.Render("x"), "\x1b[38;2;245;158;11mx\x1b[0m");
  EXPECT_EQ(Logo(), "\x1b[1;38;2;245;158;11m●\x1b[0m \x1b[1;38;2;244;244;245mtallybrook\x1b[0m");
  Use(term::Profile::TrueColor, false);
  EXPECT_EQ(Accent.Render("x"), "\x1b[38;2;194;65;12mx\x1b[0m");
  EXPECT_EQ(Code.Render("x"), Accent.Render("x"));
  EXPECT_EQ(Strong.Render("x"), Title.Render("x"));
  EXPECT_EQ(Title.Render("x"), "\x1b[1;38;2;17;24;39mx\x1b[0m");
}

}  // namespace
}  // namespace tallybrook::ui
