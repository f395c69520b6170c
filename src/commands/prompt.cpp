/*
 * Helpers for asking a person things at the terminal: telling whether someone is there, running
 * themed forms, a Yes/No confirmation built on runForm, and field checks for forms. confirm checks
 * interactive before it calls runForm. emailAddress runs notEmpty first, so blank input gets the
 * required message rather than the address one.
 */
#include "commands/prompt.h"

#include <utility>

#include "base/quote.h"
#include "core/email.h"
#include "term/color.h"
#include "ui/form_theme.h"

namespace tallybrook::commands {

bool interactive(const Context& ctx) {
  return ctx.io.inTerminal && ctx.io.outTerminal && ctx.env.Get("CI").empty();
}

base::Result<void> runForm(Context& ctx, std::vector<term::Group> groups) {
  const term::Theme theme = ui::FormTheme();
  for (auto& g : groups) g.WithTheme(theme);
  term::Form form(std::move(groups));
  form.WithTheme(theme);
  // A runner set on the context takes the place of the terminal entirely, so the background probe
  // below is skipped as well.
  if (ctx.formRunner) return ctx.formRunner(form);
  // Learn the background (needed only for colour) before the form owns the terminal, so the
  // terminal's answer cannot be mistaken for typed keys.
  if (term::CurrentProfile() > term::Profile::NoColor) (void)term::HasDarkBackground();
  return term::RunInline(form, ctx.io.inFd, ctx.io.outFd);
}

base::Result<void> confirm(Context& ctx, bool yes, const std::string& title,
                           const std::string& description) {
  if (yes) return {};
  if (!interactive(ctx)) {
    return base::Error("this needs confirmation: add --yes to run it without a prompt");
  }
  // Starts false, so the question opens on No and a form that is left without an answer never
  // counts as Yes.
  bool answer = false;
  auto question = term::NewConfirm()
                      ->Title(title)
                      ->Description(description)
                      ->Affirmative("Yes")
                      ->Negative("No")
                      ->Value(&answer);
  TRYV(runForm(ctx, {term::Group({question})}));
  if (!answer) return term::ErrUserAborted();
  return {};
}

std::function<base::Result<void>(const std::string&)> notEmpty(std::string label) {
  return [label = std::move(label)](const std::string& text) -> base::Result<void> {
    if (base::Trim(text).empty()) return base::Error(label + " is required");
    return {};
  };
}

std::function<base::Result<void>(const std::string&)> emailAddress(std::string label) {
  auto required = notEmpty(label);
  return [label = std::move(label),
          required = std::move(required)](const std::string& text) -> base::Result<void> {
    TRYV(required(text));
    // The check sees the trimmed text, so spaces typed around an address do not fail it; the
    // field's own text is not changed here.
    if (!core::LooksLikeEmail(base::Trim(text))) {
      return base::Error(label + " must be an address like jane@example.com");
    }
    return {};
  };
}

}  // namespace tallybrook::commands
