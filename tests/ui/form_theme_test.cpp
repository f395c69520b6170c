/*
 * Checks that the form theme draws the term form widgets with the palette's dark-background
 * true-colour codes. Each test builds a form with Themed, renders it, and picks the line holding a
 * label with LineWith. SgrBefore then reads the SGR parameters in force just before that label,
 * and Has looks for one parameter among them. The fixture sets the true-colour profile and the
 * dark background before each test and goes back to Ascii afterwards, because the expected codes
 * hold only under that setting.
 */
#include "ui/form_theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/color.h"
#include "term/form.h"
#include "term/text.h"

namespace tallybrook::ui {
namespace {

// Dark-background values of the palette colours, as true-colour SGR parameters.
const std::string kAccentFg = "38;2;245;158;11";
// This uses the same RGB as kAccentFg, but with the 48 prefix, so the colour is set as the
// background.
const std::string kAccentBg = "48;2;245;158;11";
const std::string kTextFg = "38;2;244;244;245";
const std::string kMutedFg = "38;2;161;161;170";
// The unfocused confirm button sits on this background.
const std::string kBorderBg = "48;2;63;63;70";
const std::string kWhiteFg = "38;2;255;255;255";

class FormThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term::SetProfile(term::Profile::TrueColor);
    term::SetDarkBackground(true);
  }
  void TearDown() override {
    term::SetProfile(term::Profile::Ascii);
    term::ResetBackground();
  }
};

// The parameters of the last SGR sequence before the first occurrence of text in the line.
std::string SgrBefore(const std::string& line, const std::string& text) {
  // The parameters are returned wrapped in semicolons so that Has matches whole parameters only.
  // For example, "\x1b[1;38;2;161;161;170mSecond" gives ";1;38;2;161;161;170;", where "1" matches
  // the leading bold flag and not the digits inside 161.
  auto at = line.find(text);
  // The marker names the missing text in the failure output, and Has can never match it.
  if (at == std::string::npos) return "<missing " + text + ">";
  auto esc = line.rfind("\x1b[", at);
  // With no escape before the text, the result is empty and every Has check fails.
  if (esc == std::string::npos) return "";
  // The 'm' after the last escape at or before the text ends that SGR sequence.
  auto m = line.find('m', esc);
  return ";" + line.substr(esc + 2, m - esc - 2) + ";";
}

bool Has(const std::string& params, const std::string& value) {
  return params.find(";" + value + ";") != std::string::npos;
}

std::string LineWith(const std::string& view, const std::string& text) {
  for (const auto& l : term::Lines(view)) {
    if (term::StripANSI(l).find(text) != std::string::npos) return l;
  }
  return "";
}

// Init runs last, after the theme is set and help is turned off, so callers can call View on the
// returned form straight away.
term::Form Themed(std::vector<term::Group> groups) {
  term::Form form(std::move(groups));
  form.WithTheme(FormTheme());
  form.WithShowHelp(false);
  form.Init();
  return form;
}

TEST_F(FormThemeTest, FocusedInputHasTheAccentBarAndBoldTitle) {
  std::string a, b;
  // A new form focuses its first field, so "First" is the focused input and "Second" is the
  // blurred one.
  term::Form form = Themed({term::Group({term::NewInput()->Title("First")->Value(&a),
                                         term::NewInput()->Title("Second")->Value(&b)})});
  std::string view = form.View();

  std::string focused = LineWith(view, "First");
  EXPECT_EQ(term::StripANSI(focused).rfind("┃ First", 0), 0u);
  EXPECT_TRUE(Has(SgrBefore(focused, "┃"), kAccentFg)) << SgrBefore(focused, "┃");
  std::string title = SgrBefore(focused, "First");
  EXPECT_TRUE(Has(title, "1")) << title;  // bold
  EXPECT_TRUE(Has(title, kTextFg)) << title;

  std::string blurred = LineWith(view, "Second");
  EXPECT_EQ(blurred.find("┃"), std::string::npos);
  // Same column as the focused title: the bar's room is kept.
  EXPECT_EQ(term::StripANSI(blurred).rfind("  Second", 0), 0u);
  title = SgrBefore(blurred, "Second");
  EXPECT_TRUE(Has(title, kMutedFg)) << title;
  EXPECT_FALSE(Has(title, "1")) << title;
}

TEST_F(FormThemeTest, SelectCursorIsAccent) {
  int v = 1;
  // With v set to 1, the option "two" is selected and carries the cursor, while "one" carries
  // none.
  term::Form form = Themed({term::Group({term::NewSelect<int>()
                                             ->Title("Pick")
                                             ->Options({term::NewOption(std::string("one"), 0),
                                                        term::NewOption(std::string("two"), 1)})
                                             ->Value(&v)})});
  std::string line = LineWith(form.View(), "two");
  EXPECT_TRUE(Has(SgrBefore(line, ">"), kAccentFg)) << line;
  EXPECT_TRUE(Has(SgrBefore(line, "two"), kTextFg)) << line;
  EXPECT_EQ(LineWith(form.View(), "one").find(">"), std::string::npos);
}

TEST_F(FormThemeTest, FocusedButtonIsWhiteOnAccent) {
  bool answer = false;
  // With answer false, the Negative button "No" holds the focus.
  term::Form form = Themed({term::Group({term::NewConfirm()
                                             ->Title("Revoke it?")
                                             ->Affirmative("Yes")
                                             ->Negative("No")
                                             ->Value(&answer)})});
  std::string line = LineWith(form.View(), "Yes");
  std::string no = SgrBefore(line, "No");  // the answer starts at No: focused
  EXPECT_TRUE(Has(no, kWhiteFg) && Has(no, kAccentBg) && Has(no, "1")) << no;
  std::string yes = SgrBefore(line, "Yes");
  EXPECT_TRUE(Has(yes, kTextFg) && Has(yes, kBorderBg)) << yes;
}

TEST_F(FormThemeTest, ErrorsAreBadAndNoteTitleIsAccent) {
  std::string v;
  term::Form form =
      Themed({term::Group({term::NewNote()->Title("New policy")->Description("Terms."),
                           term::NewInput()
                               ->Title("Name")
                               ->ValidateText([](const std::string& s) {
                                 return s.empty() ? std::string("Name is required") : std::string();
                               })
                               ->Value(&v)})});
  // A single enter makes the form run the Name validator on the empty value, so its message
  // appears in the view.
  form.Update(term::Msg(term::KeyMsg{"enter", "", false}));
  std::string view = form.View();
  std::string err = SgrBefore(LineWith(view, "Name is required"), "Name is required");
  // The error text must carry this true-colour foreground.
  EXPECT_TRUE(Has(err, "38;2;228;101;101")) << err;
  std::string note = SgrBefore(LineWith(view, "New policy"), "New policy");
  EXPECT_TRUE(Has(note, kAccentFg) && Has(note, "1")) << note;
  // One empty line under the note's title.
  auto lines = term::Lines(term::StripANSI(view));
  // The bound i + 2 < size keeps lines[i + 2] in range.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i].find("New policy") != std::string::npos) {
      EXPECT_EQ(lines[i + 1].find_first_not_of(' '), std::string::npos);
      EXPECT_NE(lines[i + 2].find("Terms."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tallybrook::ui
