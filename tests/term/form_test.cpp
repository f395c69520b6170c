/*
 * Drives the form widgets through key messages and checks the bound values, the focus, the form
 * state and the rendered text. Fields write into caller-owned variables through Value pointers, so
 * the tests read those variables after pressing keys. Helpers turn key names into KeyMsg values
 * and strip escape codes from View() so assertions match plain text. The cases cover validation on
 * Enter and when leaving a page, hidden pages, select navigation and filtering, confirm buttons,
 * quit and submit commands, key help, width limits, and abort errors.
 */
#include "term/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/color.h"
#include "term/text.h"

namespace term {
namespace {

namespace base = tallybrook::base;

KeyMsg K(const std::string& name) {
  // Counts code points by skipping UTF-8 continuation bytes (top bits 10).
  std::size_t codePoints = 0;
  for (unsigned char c : name) codePoints += (c & 0xc0) != 0x80;
  // A single code point such as "a" or "é" becomes a typed character with matching text.
  // Multi-character names such as "enter" or "ctrl+u" carry no text, so fields treat them as
  // commands rather than input.
  return KeyMsg{name, codePoints == 1 ? name : "", false};
}

void Press(Form& f, const std::vector<std::string>& keys) {
  for (const auto& k : keys) f.Update(Msg(K(k)));
}

void Type(Form& f, const std::string& text) {
  // Each byte becomes its own key, so only ASCII text can be typed this way.
  for (char c : text) f.Update(Msg(K(std::string(1, c))));
}

Validator Required(std::string label) {
  return [label](const std::string& v) -> base::Result<void> {
    // find_first_not_of returns npos both for an empty value and for one made only of spaces, so
    // both fail.
    if (v.find_first_not_of(' ') == std::string::npos) return base::Error(label + " is required");
    return {};
  };
}

// View() with escape codes removed, split into lines, so lines can be compared with plain strings.
std::vector<std::string> PlainLines(Form& f) { return Lines(StripANSI(f.View())); }

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The line of the view that contains the text, or "".
std::string LineWith(Form& f, const std::string& text) {
  for (const auto& l : PlainLines(f)) {
    if (Contains(l, text)) return l;
  }
  return "";
}

class FormTest : public ::testing::Test {
 protected:
  // The colour profile is global. Resetting it both before and after each test keeps one test's
  // profile from changing another's rendering.
  void SetUp() override { SetProfile(Profile::Ascii); }
  void TearDown() override { SetProfile(Profile::Ascii); }
};

TEST_F(FormTest, InputsValidateMoveAndComplete) {
  std::string email, password = "preset";
  auto emailIn = NewInput()
                     ->Title("Email")
                     ->Placeholder("you@example.com")
                     ->Validate(Required("Email"))
                     ->Value(&email);
  auto passIn =
      NewInput()->Title("Password")->Password()->Validate(Required("Password"))->Value(&password);
  Form form({Group({emailIn, passIn})});
  form.Init();
  ASSERT_EQ(form.Focused(), emailIn.get());

  // Enter on an empty required field shows its error under it and stays.
  Press(form, {"enter"});
  EXPECT_EQ(form.Focused(), emailIn.get());
  EXPECT_EQ(emailIn->Error(), "Email is required");
  // Finds the row of the placeholder and the row of the message, to check that the error sits
  // directly beneath the input.
  auto lines = PlainLines(form);
  std::size_t input = 0, error = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Contains(lines[i], "you@example.com")) input = i;
    if (Contains(lines[i], "Email is required")) error = i;
  }
  EXPECT_EQ(error, input + 1);

  // The error follows the edits; the value is written through as it is typed.
  Type(form, "ann@x.io");
  EXPECT_EQ(email, "ann@x.io");
  EXPECT_EQ(emailIn->Error(), "");
  EXPECT_FALSE(Contains(StripANSI(form.View()), "is required"));

  Press(form, {"enter"});
  EXPECT_EQ(form.Focused(), passIn.get());
  EXPECT_EQ(passIn->GetValue(), "preset");                   // starts with the bound value
  EXPECT_FALSE(Contains(StripANSI(form.View()), "preset"));  // masked

  Press(form, {"shift+tab"});
  EXPECT_EQ(form.Focused(), emailIn.get());
  // Tab moves to the password field and ctrl+u clears it, so the next Enter hits the required
  // check.
  Press(form, {"tab", "ctrl+u"});
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Normal);
  EXPECT_EQ(passIn->Error(), "Password is required");
  Type(form, "pw");
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Completed);
  EXPECT_EQ(email, "ann@x.io");
  EXPECT_EQ(password, "pw");

  // A finished form ignores further keys.
  Type(form, "zz");
  EXPECT_EQ(password, "pw");
}

TEST_F(FormTest, ValidatorCanReturnErrorText) {
  std::string v;
  auto in = NewInput()
                ->Title("Days")
                ->ValidateText([](const std::string& s) {
                  // An empty string means valid. Any other text is shown as the error.
                  return s == "0" ? std::string("enter a number of days") : std::string();
                })
                ->Value(&v);
  Form form({Group({in})});
  Type(form, "0");
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Normal);
  EXPECT_TRUE(Contains(StripANSI(form.View()), "enter a number of days"));
  // Backspace removes the "0" so that "7" replaces it.
  Press(form, {"backspace"});
  Type(form, "7");
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Completed);
}

TEST_F(FormTest, QuitBinding) {
  struct Case {
    std::string name;
    bool replace, disable;
    std::string key;
    FormState want;
  };
  const std::vector<Case> cases = {
      {"default ctrl+c aborts", false, false, "ctrl+c", FormState::Aborted},
      {"default esc does not", false, false, "esc", FormState::Normal},
      {"replaced esc aborts", true, false, "esc", FormState::Aborted},
      {"replaced ctrl+c does not", true, false, "ctrl+c", FormState::Normal},
      {"disabled ctrl+c does not", false, true, "ctrl+c", FormState::Normal},
      {"disabled esc does not", false, true, "esc", FormState::Normal},
  };
  // Replacing the quit keys drops ctrl+c. Disabling quit removes every quit key. On abort, Update
  // returns a command that runs the cancel callback, which the test invokes to observe it.
  for (const auto& c : cases) {
    std::string v;
    Form form({Group({NewInput()->Title("Name")->Value(&v)})});
    KeyMap keys = DefaultKeyMap();
    if (c.replace) keys.quit.SetKeys({"esc"}, "esc", "cancel");
    if (c.disable) keys.quit.Disable();
    form.WithKeyMap(keys);
    bool cancelled = false;
    form.WithCancelCmd([&] {
      cancelled = true;
      return Msg();
    });
    Cmd cmd = form.Update(Msg(K(c.key)));
    EXPECT_EQ(form.State(), c.want) << c.name;
    if (c.want == FormState::Aborted) {
      ASSERT_TRUE(cmd) << c.name;
      cmd();
      EXPECT_TRUE(cancelled) << c.name;
    }
  }
}

// A two-page form whose second page only applies to some answers, with a note on top.
struct PolicyForm {
  // The bound values and the widget pointers are declared before form, so they are already
  // constructed when the constructor's call to build() assigns them and takes their addresses.
  std::string name = "Pro";
  std::string type = "SUBSCRIPTION";
  std::string days = "";
  std::shared_ptr<Select<std::string>> typeSelect;
  std::shared_ptr<Input> nameIn;
  std::shared_ptr<Input> daysIn;
  Form form;

  // The Value pointers and the hide lambda refer to this object's members, so a PolicyForm has to
  // stay where it was constructed.
  PolicyForm() : form(build()) {}

  std::vector<Group> build() {
    nameIn = NewInput()->Title("Name")->Validate(Required("Name"))->Value(&name);
    typeSelect = NewSelect<std::string>()
                     ->Title("Type")
                     ->Options({NewOption<std::string>("Subscription", "SUBSCRIPTION"),
                                NewOption<std::string>("Perpetual", "PERPETUAL"),
                                NewOption<std::string>("Trial", "TRIAL")})
                     ->Value(&type);
    daysIn = NewInput()->Title("Duration in days")->Validate(Required("Days"))->Value(&days);
    Group first(
        {NewNote()->Title("New policy")->Description("Terms for licenses."), nameIn, typeSelect});
    Group second({daysIn});
    // The condition reads type each time it is checked, so the choice made on the first page
    // decides whether the second page is shown.
    second.WithHideFunc([this] { return type == "PERPETUAL"; });
    return {first, second};
  }
};

TEST_F(FormTest, HiddenPageIsSkippedAndNotValidated) {
  PolicyForm p;
  p.form.Init();
  EXPECT_EQ(p.form.Focused(), p.nameIn.get());  // the note is passed over
  EXPECT_TRUE(Contains(StripANSI(p.form.View()), "New policy"));
  // Enter accepts the preset name, down moves from Subscription to Perpetual, and Enter accepts
  // the select. Because the days page is hidden, that last Enter completes the form.
  Press(p.form, {"enter", "down", "enter"});
  EXPECT_EQ(p.type, "PERPETUAL");
  // The days page is hidden, so its empty required field does not hold the form back.
  EXPECT_EQ(p.form.State(), FormState::Completed);
  EXPECT_EQ(p.daysIn->Error(), "");
}

TEST_F(FormTest, VisiblePageIsShownAndValidated) {
  PolicyForm p;
  // Two downs pick Trial, which keeps the days page visible, so Enter moves to page 1 instead of
  // completing.
  Press(p.form, {"enter", "down", "down", "enter"});
  EXPECT_EQ(p.type, "TRIAL");
  EXPECT_EQ(p.form.GroupIndex(), 1u);
  EXPECT_EQ(p.form.Focused(), p.daysIn.get());
  EXPECT_TRUE(Contains(StripANSI(p.form.View()), "Duration in days"));
  // Only the current page is rendered, so the first page's "Name" title is absent.
  EXPECT_FALSE(Contains(StripANSI(p.form.View()), "Name"));
  Press(p.form, {"enter"});
  EXPECT_EQ(p.form.State(), FormState::Normal);
  EXPECT_EQ(p.daysIn->Error(), "Days is required");
  // shift+tab goes back to the last field of the first page.
  Press(p.form, {"shift+tab"});
  EXPECT_EQ(p.form.GroupIndex(), 0u);
  EXPECT_EQ(p.form.Focused(), p.typeSelect.get());
  // Enter re-accepts Trial on the first page and moves forward to the days field again.
  Press(p.form, {"enter"});
  Type(p.form, "30");
  Press(p.form, {"enter"});
  EXPECT_EQ(p.form.State(), FormState::Completed);
  EXPECT_EQ(p.days, "30");
}

TEST_F(FormTest, LeavingAPageValidatesAllItsFields) {
  std::string a, b;
  // A's check depends on B, which is typed after A was accepted.
  auto first = NewInput()
                   ->Title("A")
                   ->ValidateText([&b](const std::string& v) {
                     return v == b ? std::string("A and B must differ") : std::string();
                   })
                   ->Value(&a);
  auto second = NewInput()->Title("B")->Value(&b);
  auto third = NewInput()->Title("C");
  Form form({Group({first, second}), Group({third})});
  // "x" in A passes while B is empty. After B also becomes "x", leaving the page reruns A's check,
  // which now fails, so focus returns to A on the same page.
  Type(form, "x");
  Press(form, {"enter"});
  ASSERT_EQ(form.Focused(), second.get());
  Type(form, "x");
  Press(form, {"enter"});
  EXPECT_EQ(form.GroupIndex(), 0u);
  EXPECT_EQ(form.Focused(), first.get());
  EXPECT_EQ(first->Error(), "A and B must differ");
}

TEST_F(FormTest, NextFieldMovesLikeEnter) {
  std::string email = "ann@x.io", password;
  auto emailIn = NewInput()->Title("Email")->Value(&email);
  auto passIn = NewInput()->Title("Password")->Password()->Value(&password);
  Form form({Group({emailIn, passIn})});
  form.Init();
  // The programmatic moves behave like Enter and shift+tab. The prefilled email passes, since it
  // has no validator.
  form.NextField();
  EXPECT_EQ(form.Focused(), passIn.get());
  form.PrevField();
  EXPECT_EQ(form.Focused(), emailIn.get());
}

TEST_F(FormTest, SelectStartsAtBoundValueAndWritesChoice) {
  int chosen = 30;
  auto sel = NewSelect<int>()
                 ->Title("Pick")
                 ->Options({NewOption("ten", 10), NewOption("twenty", 20), NewOption("thirty", 30)})
                 ->Value(&chosen);
  Form form({Group({sel})});
  form.Init();
  // The select opens on the option whose value equals the bound 30, index 2, and marks it with ">
  // ".
  EXPECT_EQ(sel->Selected(), 2u);
  EXPECT_TRUE(Contains(LineWith(form, "thirty"), "> thirty"));
  // Moves clamp at both ends. up and k each move up one row, so from 30 they reach 10. Every move
  // writes the new value straight into chosen.
  Press(form, {"down"});  // already at the end
  EXPECT_EQ(chosen, 30);
  Press(form, {"up", "k"});
  EXPECT_EQ(chosen, 10);
  Press(form, {"up"});
  EXPECT_EQ(chosen, 10);
  Press(form, {"end"});
  EXPECT_EQ(chosen, 30);
  // home goes to 10 and j moves down one row, to 20.
  Press(form, {"home", "j"});
  EXPECT_EQ(chosen, 20);
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Completed);
  EXPECT_EQ(chosen, 20);
}

TEST_F(FormTest, SelectFilter) {
  int chosen = -1;
  auto sel = NewSelect<int>()
                 ->Title("Which license?")
                 ->Description("Type / to filter")
                 ->Options({NewOption(std::string("alpha"), 0),
                            NewOption(std::string("Beta \x1b[2msub\x1b[0m"), 1),
                            NewOption(std::string("gamma"), 2), NewOption(std::string("DELTA"), 3)})
                 ->Value(&chosen);
  Form form({Group({sel})});
  KeyMap keys = DefaultKeyMap();
  keys.quit.SetKeys({"esc"}, "esc", "cancel");
  form.WithKeyMap(keys);

  // "/" starts filtering, and typed keys then go to the filter text instead of moving the cursor.
  Press(form, {"/"});
  EXPECT_TRUE(sel->Filtering());
  Type(form, "TA");  // case-insensitive; "j" and "k" would be typed as well
  // Matching ignores case: "TA" is found in "Beta…" (index 1) and "DELTA" (index 3), and the
  // cursor jumps to the first match.
  EXPECT_EQ(sel->Visible(), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(chosen, 1);  // the cursor moves onto the first match
  std::string view = StripANSI(form.View());
  EXPECT_FALSE(Contains(view, "alpha"));
  // While filtering, the description is replaced by the "/ TA" filter line.
  EXPECT_FALSE(Contains(view, "Type / to filter"));
  EXPECT_TRUE(Contains(view, "/ TA"));
  Press(form, {"down"});
  EXPECT_EQ(chosen, 3);

  // esc leaves the filter first, even though esc is the quit binding; the choice stays.
  Press(form, {"esc"});
  EXPECT_EQ(form.State(), FormState::Normal);
  EXPECT_FALSE(sel->Filtering());
  EXPECT_EQ(sel->Visible().size(), 4u);
  EXPECT_EQ(chosen, 3);

  // A filter that matches nothing cannot be accepted.
  Press(form, {"/"});
  Type(form, "zzz");
  EXPECT_TRUE(Contains(StripANSI(form.View()), "No matches"));
  // With "No matches" showing there is nothing to accept, so Enter leaves the form Normal. ctrl+u
  // clears the filter text before "gam" is typed.
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Normal);
  Press(form, {"ctrl+u"});
  Type(form, "gam");
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Completed);
  EXPECT_EQ(chosen, 2);
}

TEST_F(FormTest, SelectScrollsWithinItsHeight) {
  std::vector<Option<int>> opts;
  for (int i = 0; i < 20; ++i) opts.push_back(NewOption("option " + std::to_string(i), i));
  int chosen = 0;
  // Five lines: title, description and three option rows.
  auto sel = NewSelect<int>()
                 ->Title("Pick")
                 ->Description("Type / to filter")
                 ->Options(opts)
                 ->Height(5)
                 ->Value(&chosen);
  Form form({Group({sel})});
  // Hiding help keeps the key hints out of the line counts.
  form.WithShowHelp(false);
  auto countOptions = [&] {
    int n = 0;
    for (const auto& l : PlainLines(form)) n += Contains(l, "option ");
    return n;
  };
  EXPECT_EQ(countOptions(), 3);
  // After five downs the three-row window shows options 3 to 5 with the cursor on the last row, so
  // option 2 has scrolled out.
  for (int i = 0; i < 5; ++i) Press(form, {"down"});
  EXPECT_EQ(chosen, 5);
  EXPECT_EQ(countOptions(), 3);
  EXPECT_TRUE(Contains(LineWith(form, "option 5"), "> option 5"));
  EXPECT_EQ(LineWith(form, "option 2"), "");
  EXPECT_NE(LineWith(form, "option 3"), "");
  // pgdown moves 5 to 8, a jump the size of the three visible rows.
  Press(form, {"pgdown"});
  EXPECT_EQ(chosen, 8);
  // end shows the last window, 17 to 19. home returns to 0 to 2, so option 3 is gone again.
  Press(form, {"end"});
  EXPECT_NE(LineWith(form, "option 19"), "");
  EXPECT_NE(LineWith(form, "option 17"), "");
  Press(form, {"home"});
  EXPECT_NE(LineWith(form, "option 0"), "");
  EXPECT_EQ(LineWith(form, "option 3"), "");
}

TEST_F(FormTest, SelectDefaultHeightShowsAtMostTenRows) {
  std::vector<Option<int>> opts;
  for (int i = 0; i < 30; ++i) opts.push_back(NewOption("item " + std::to_string(i), i));
  int chosen = 0;
  Form form({Group({NewSelect<int>()->Title("Pick")->Options(opts)->Value(&chosen)})});
  int n = 0;
  // With no Height set, 30 options show 10 rows.
  for (const auto& l : PlainLines(form)) n += Contains(l, "item ");
  EXPECT_EQ(n, 10);
}

TEST_F(FormTest, ConfirmButtons) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    bool want;
  };
  const std::vector<Case> cases = {
      {"enter at once keeps the starting No", {"enter"}, false},
      {"left picks the left button", {"left", "enter"}, true},
      {"h picks the left button", {"h", "enter"}, true},
      {"left twice stays on the left", {"left", "h", "enter"}, true},
      {"right on No stays on No", {"right", "enter"}, false},
      {"right after left comes back to No", {"left", "right", "enter"}, false},
      {"l after h comes back to No", {"h", "l", "enter"}, false},
      {"y answers yes", {"y"}, true},
      {"N answers no", {"left", "N"}, false},
      {"esc answers no", {"left", "esc"}, false},
  };
  // The cursor starts on No, the right-hand button. left or h moves to Yes and right or l moves
  // back. y, N and esc answer at once, and each of these cases ends Completed.
  for (const auto& c : cases) {
    bool answer = false;
    auto q = NewConfirm()->Title("Revoke it?")->Affirmative("Yes")->Negative("No")->Value(&answer);
    Form form({Group({q})});
    Press(form, c.keys);
    EXPECT_EQ(form.State(), FormState::Completed) << c.name;
    EXPECT_EQ(answer, c.want) << c.name;
  }
}

TEST_F(FormTest, ConfirmShowsTitleDescriptionAndButtons) {
  bool answer = false;
  Form form({Group({NewConfirm()
                        ->Title("Revoke it?")
                        ->Description("This can't be undone.")
                        ->Affirmative("Sure")
                        ->Negative("Keep")
                        ->Value(&answer)})});
  std::string v = StripANSI(form.View());
  EXPECT_TRUE(Contains(v, "Revoke it?"));
  EXPECT_TRUE(Contains(v, "This can't be undone."));
  EXPECT_TRUE(Contains(LineWith(form, "Sure"), "Keep"));
}

// Without any attributes (TERM=dumb) the focused button and the text cursor still show.
TEST_F(FormTest, FocusAndCursorShowWithoutAttributes) {
  bool answer = false;
  Form question({Group({NewConfirm()->Title("Revoke it?")->Value(&answer)})});
  EXPECT_TRUE(Contains(LineWith(question, "Yes"), " Yes "));
  EXPECT_TRUE(Contains(LineWith(question, "Yes"), "[No]"));
  Press(question, {"left"});
  EXPECT_TRUE(Contains(LineWith(question, "Yes"), "[Yes]"));
  EXPECT_TRUE(Contains(LineWith(question, "Yes"), " No "));

  std::string text;
  Form input({Group({NewInput()->Title("Name")->Value(&text)})});
  const struct {
    std::vector<std::string> keys;
    std::string want;
  } cursors[] = {
      {{}, "> |"},
      {{"a", "b"}, "> ab|"},
      {{"left"}, "> a|b"},
  };
  // The same input receives each case's keys in turn, so "left" moves the cursor back inside the
  // "ab" typed by the previous case.
  for (const auto& c : cursors) {
    Press(input, c.keys);
    EXPECT_TRUE(Contains(LineWith(input, "> "), c.want)) << LineWith(input, "> ");
  }
}

// Back is offered only where there is something to go back to.
TEST_F(FormTest, BackIsShownOnlyWhereItMoves) {
  std::string a, b, c;
  Form form({Group({NewInput()->Title("A")->Value(&a), NewInput()->Title("B")->Value(&b)}),
             Group({NewInput()->Title("C")->Value(&c)})});
  // On the first field there is nowhere to go back to, so no back hint is shown, and shift+tab
  // keeps focus where it is.
  EXPECT_FALSE(Contains(StripANSI(form.View()), "shift+tab back"));
  Press(form, {"shift+tab"});
  EXPECT_EQ(form.Focused(), form.Groups()[0].Fields()[0].get());
  // The first Enter moves to B and the second moves to C on the next page. Both positions offer
  // back.
  for (const auto& step : {"enter", "enter"}) {
    Press(form, {step});
    EXPECT_TRUE(Contains(StripANSI(form.View()), "shift+tab back"));
  }
  Press(form, {"shift+tab"});
  EXPECT_EQ(form.Focused(), form.Groups()[0].Fields()[1].get());
  Press(form, {"shift+tab"});
  EXPECT_EQ(form.Focused(), form.Groups()[0].Fields()[0].get());
  EXPECT_FALSE(Contains(StripANSI(form.View()), "shift+tab back"));
}

TEST_F(FormTest, KeyHelp) {
  std::string a, b;
  Form form({Group({NewInput()->Title("A")->Value(&a), NewInput()->Title("B")->Value(&b)})});
  std::string first = StripANSI(form.View());
  // The Enter hint reads "next" before the last field and "submit" on it. The quit hint follows
  // the key map, showing the replacement's own label and disappearing when quit is disabled.
  EXPECT_TRUE(Contains(first, "enter next"));
  EXPECT_TRUE(Contains(first, "ctrl+c quit"));
  Press(form, {"enter"});
  EXPECT_TRUE(Contains(StripANSI(form.View()), "enter submit"));
  EXPECT_TRUE(Contains(StripANSI(form.View()), "shift+tab back"));

  KeyMap keys = DefaultKeyMap();
  keys.quit.SetKeys({"esc"}, "esc", "cancel");
  form.WithKeyMap(keys);
  EXPECT_TRUE(Contains(StripANSI(form.View()), "esc cancel"));
  keys.quit.Disable();
  form.WithKeyMap(keys);
  EXPECT_FALSE(Contains(StripANSI(form.View()), "esc"));

  form.WithShowHelp(false);
  EXPECT_FALSE(Contains(StripANSI(form.View()), "enter"));
}

TEST_F(FormTest, FocusedFieldHasTheBarAndBlurredKeepsItsRoom) {
  std::string a, b;
  Form form(
      {Group({NewInput()->Title("First")->Value(&a), NewInput()->Title("Second")->Value(&b)})});
  form.WithShowHelp(false);
  // rfind(prefix, 0) == 0 tests "starts with". The focused field is prefixed with the bar, and
  // blurred fields with two spaces, so their text stays in the same column.
  EXPECT_EQ(LineWith(form, "First").rfind("┃ First", 0), 0u);
  EXPECT_EQ(LineWith(form, "Second").rfind("  Second", 0), 0u);
  Press(form, {"enter"});
  EXPECT_EQ(LineWith(form, "First").rfind("  First", 0), 0u);
  EXPECT_EQ(LineWith(form, "Second").rfind("┃ Second", 0), 0u);
}

TEST_F(FormTest, WidthBoundsEveryLine) {
  std::string v(80, 'x');
  int chosen = 0;
  auto build = [&] {
    return std::vector<Group>{
        Group({NewInput()
                   ->Title("A title that is rather long for such a narrow form")
                   ->Description("A description that goes on and on well past thirty cells")
                   ->Value(&v),
               NewSelect<int>()
                   ->Title("Pick")
                   ->Options({NewOption("an option label far longer than the form is wide", 0)})
                   ->Value(&chosen)})};
  };
  Form set(build());
  set.WithWidth(30);
  Form sized(build());
  // With no width of its own, the form takes the terminal width from the window-size message.
  sized.Update(Msg(WindowSizeMsg{30, 20}));  // no width of its own: the terminal's
  for (Form* f : {&set, &sized}) {
    for (const auto& line : PlainLines(*f)) EXPECT_LE(Width(line), 30) << line;
    // Long descriptions are wrapped onto more lines, so later words still appear.
    EXPECT_TRUE(Contains(StripANSI(f->View()), "well past"));  // wrapped, not cut
  }
  // An explicit width wins over the terminal's.
  set.Update(Msg(WindowSizeMsg{100, 20}));
  for (const auto& line : PlainLines(set)) EXPECT_LE(Width(line), 30) << line;
}

TEST_F(FormTest, NoteWithButtonTakesTheCursor) {
  std::string v;
  auto note =
      NewNote()->Title("Copy it now")->Description("It won't be shown again.")->Next("Done");
  Form form({Group({note})});
  // A note with a Next button can take focus, unlike the plain note in the policy form, and Enter
  // on it completes the form.
  form.Init();
  EXPECT_EQ(form.Focused(), note.get());
  EXPECT_TRUE(Contains(StripANSI(form.View()), "Done"));
  Press(form, {"enter"});
  EXPECT_EQ(form.State(), FormState::Completed);
}

TEST_F(FormTest, FormWithoutVisiblePagesIsDoneAtOnce) {
  Group g({NewInput()->Title("X")});
  g.WithHideFunc([] { return true; });
  Form form({g});
  // With every page hidden, Init completes the form immediately and the view is empty.
  form.Init();
  EXPECT_EQ(form.State(), FormState::Completed);
  EXPECT_EQ(form.View(), "");
  // The -1 arguments are not valid descriptors, so success shows RunInline returns without using
  // them.
  EXPECT_TRUE(RunInline(form, -1, -1).ok());  // nothing to ask, the terminal is not touched
}

TEST_F(FormTest, SubmitCommand) {
  std::string v = "x";
  Form form({Group({NewInput()->Title("X")->Value(&v)})});
  int submitted = 0;
  form.WithSubmitCmd([&] {
    ++submitted;
    return Msg();
  });
  // The Enter that completes the form returns the submit command. It runs only when the caller
  // invokes it.
  Cmd cmd = form.Update(Msg(K("enter")));
  ASSERT_TRUE(cmd);
  cmd();
  EXPECT_EQ(submitted, 1);
}

TEST_F(FormTest, UserAbortedError) {
  base::Error e = ErrUserAborted();
  EXPECT_TRUE(IsUserAborted(e));
  // Abort detection survives wrapping but does not rely on the message text: a fresh error with
  // the same text is not an abort.
  EXPECT_TRUE(IsUserAborted(base::Error::Wrap("picking a product", e)));
  EXPECT_FALSE(IsUserAborted(base::Error("user aborted")));
}

}  // namespace
}  // namespace term
