/*
 * Tests the prompting helpers: when a run counts as interactive, confirmation with and without a
 * terminal, the shared form runner and the field validators. ScriptedRunner stands in for the
 * terminal form runner installed on a Context. It presses its keys in order and returns success
 * only if the form completes, otherwise the user-aborted error. Terminal builds a Context over an
 * in-memory environment with chosen terminal flags and CI value. Tests count the runner's runs to
 * prove whether a form was shown at all.
 */
#include "commands/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/color.h"
#include "term/form.h"
#include "term/text.h"

namespace tallybrook::commands {
namespace {

// A name of one code point is also typed text, so "y" types y while "left" carries no text.
term::KeyMsg K(const std::string& name) {
  std::size_t codePoints = 0;
  for (unsigned char c : name) codePoints += (c & 0xc0) != 0x80;
  return term::KeyMsg{name, codePoints == 1 ? name : "", false};
}

// A form runner that presses the keys, remembers what the form showed first, and reports
// like the terminal runner does.
struct ScriptedRunner {
  std::vector<std::string> keys;
  int runs = 0;
  std::string firstView;

  // Unlike a character-by-character typist, each key string is sent whole as one message. The
  // first view is kept with its escape sequences, which the theme test relies on.
  FormRunner runner() {
    return [this](term::Form& form) -> base::Result<void> {
      ++runs;
      form.Init();
      firstView = form.View();
      for (const auto& k : keys) {
        if (form.State() != term::FormState::Normal) break;
        form.Update(term::Msg(K(k)));
      }
      if (form.State() == term::FormState::Completed) return {};
      return term::ErrUserAborted();
    };
  }
};

// env is declared before ctx, so it is constructed first and is ready when ctx is built from it.
struct Terminal {
  base::MapEnv env;
  Context ctx{env};
  explicit Terminal(bool in = true, bool out = true, std::string ci = "") {
    // An empty ci leaves CI unset rather than set to an empty value.
    if (!ci.empty()) env.Set("CI", ci);
    ctx.io.inTerminal = in;
    ctx.io.outTerminal = out;
  }
};

// Only the row with both terminals and no CI is interactive. Any CI value, "1" or "true", turns
// prompting off.
TEST(Interactive, NeedsBothTerminalsAndNoCI) {
  struct Case {
    bool in, out;
    std::string ci;
    bool want;
  };
  const std::vector<Case> cases = {
      {true, true, "", true},   {false, true, "", false},    {true, false, "", false},
      {true, true, "1", false}, {true, true, "true", false},
  };
  for (const auto& c : cases) {
    Terminal t(c.in, c.out, c.ci);
    EXPECT_EQ(interactive(t.ctx), c.want) << c.in << c.out << " CI=" << c.ci;
  }
}

// Passing true for the yes argument succeeds before any check of the terminal or CI, and the
// runner is never called.
TEST(Confirm, YesSucceedsWithoutAsking) {
  Terminal t(false, false, "1");
  ScriptedRunner script;
  t.ctx.formRunner = script.runner();
  EXPECT_TRUE(confirm(t.ctx, true, "Revoke it?", "").ok());
  EXPECT_EQ(script.runs, 0);
}

// Without a terminal and without --yes, confirm fails with a plain error, not the user-aborted
// one, so it is not reported as a cancellation. The form is never run, even though its script
// would have answered Yes.
TEST(Confirm, RefusedWithoutATerminal) {
  struct Case {
    bool in, out;
    std::string ci;
  };
  const std::vector<Case> cases = {{false, true, ""}, {true, false, ""}, {true, true, "1"}};
  for (const auto& c : cases) {
    Terminal t(c.in, c.out, c.ci);
    ScriptedRunner script{{"y"}};  // would answer Yes if asked
    t.ctx.formRunner = script.runner();
    auto r = confirm(t.ctx, false, "Revoke it?", "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "this needs confirmation: add --yes to run it without a prompt");
    EXPECT_FALSE(term::IsUserAborted(r.error()));
    EXPECT_EQ(script.runs, 0);
  }
}

// No has focus at first. Enter on No, "n", esc and ctrl+c all refuse, "left" moves to Yes and
// "right" moves back. Every refusal is the user-aborted error, and each case runs the form exactly
// once, showing the question, the detail line and both buttons.
TEST(Confirm, AnswersInATerminal) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"enter at once is No", {"enter"}, false},
      {"n is No", {"n"}, false},
      {"y is Yes", {"y"}, true},
      {"moving to Yes and enter", {"left", "enter"}, true},
      {"right from Yes goes back to No", {"left", "right", "enter"}, false},
      {"esc is No", {"left", "esc"}, false},
      {"ctrl+c leaves", {"ctrl+c"}, false},
  };
  for (const auto& c : cases) {
    Terminal t;
    ScriptedRunner script{c.keys};
    t.ctx.formRunner = script.runner();
    auto r = confirm(t.ctx, false, "Revoke ABCD-…-WXYZ (ann@x.io)?", "They lose access.");
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (!r.ok()) {
      EXPECT_TRUE(term::IsUserAborted(r.error())) << c.name;
    }
    EXPECT_EQ(script.runs, 1) << c.name;
    std::string shown = term::StripANSI(script.firstView);
    EXPECT_NE(shown.find("Revoke ABCD-…-WXYZ (ann@x.io)?"), std::string::npos) << shown;
    EXPECT_NE(shown.find("They lose access."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Yes"), std::string::npos);
    EXPECT_NE(shown.find("No"), std::string::npos);
  }
}

// runForm hands the form to ctx.formRunner and returns its outcome. Answers land in the bound
// strings: "acme" is typed into the empty name, and enter keeps the description's prefilled value.
TEST(RunForm, ReturnsTheRunnersOutcomeWithAnswersBound) {
  Terminal t;
  ScriptedRunner script{{"a", "c", "m", "e", "enter", "enter"}};
  t.ctx.formRunner = script.runner();
  std::string name, description = "from a flag";
  auto r = runForm(
      t.ctx, {term::Group(
                 {term::NewInput()->Title("Product name")->Validate(notEmpty("Name"))->Value(&name),
                  term::NewInput()->Title("Description")->Value(&description)})});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(name, "acme");
  EXPECT_EQ(description, "from a flag");

  // Enter on the empty required name fails validation and the form stays put. ctrl+c then aborts,
  // and that error comes back unchanged.
  ScriptedRunner quitter{{"enter", "ctrl+c"}};
  t.ctx.formRunner = quitter.runner();
  std::string empty;
  r = runForm(
      t.ctx,
      {term::Group(
          {term::NewInput()->Title("Product name")->Validate(notEmpty("Name"))->Value(&empty)})});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(term::IsUserAborted(r.error()));
}

// The colour profile and background are process-wide settings, so they are set back at the end for
// later tests. With no keys the form never completes, and the ignored result is an abort.
TEST(RunForm, DrawsWithTheProgramTheme) {
  term::SetProfile(term::Profile::TrueColor);
  term::SetDarkBackground(true);
  Terminal t;
  ScriptedRunner script;
  t.ctx.formRunner = script.runner();
  std::string v;
  (void)runForm(t.ctx, {term::Group({term::NewInput()->Title("Name")->Value(&v)})});
  // The focused field's bar is drawn in the accent colour (#f59e0b on dark).
  EXPECT_NE(script.firstView.find("38;2;245;158;11"), std::string::npos);
  term::SetProfile(term::Profile::Ascii);
  term::ResetBackground();
}

// Text that is empty or only whitespace is refused, while text with surrounding blanks is
// accepted. The message is built from the label given.
TEST(NotEmpty, RefusesBlankText) {
  auto check = notEmpty("Email");
  EXPECT_TRUE(check("a").ok());
  EXPECT_TRUE(check("  x  ").ok());
  for (const std::string blank : {"", "   ", "\t \n"}) {
    auto r = check(blank);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "Email is required");
  }
}

// Surrounding blanks are allowed, and "j@x" shows that no dot is needed. The text needs exactly
// one @ with something on both sides and no blank or tab inside.
TEST(EmailAddress, ChecksTheShapeInTheForm) {
  const std::string required = "Email is required";
  const std::string shape = "Email must be an address like jane@example.com";
  const struct {
    std::string text;
    std::string want;  // empty: accepted
  } cases[] = {
      {"jane@example.com", ""},
      {"  jane@example.com  ", ""},
      {"j@x", ""},
      {"", required},
      {"   ", required},
      {"jane", shape},
      {"@example.com", shape},
      {"jane@", shape},
      {"jane@@example.com", shape},
      {"jane@ex@ample.com", shape},
      {"jane doe@example.com", shape},
      {"jane@exa\tmple.com", shape},
  };
  auto check = emailAddress("Email");
  for (const auto& c : cases) {
    auto r = check(c.text);
    // An empty string stands for success, so one comparison covers both accepted and refused rows.
    EXPECT_EQ(r.ok() ? "" : r.error().Text(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace tallybrook::commands
