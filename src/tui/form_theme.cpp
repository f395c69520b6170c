/*
 * Builds the form theme from the base theme. The focused field styles get the palette's accent,
 * text, muted, faint and error colours. The blurred styles copy the focused ones, then hide the
 * bar, quiet the title and drop the next and previous indicators. Group titles and descriptions
 * reuse the focused styles.
 */
#include "tui/form_theme.h"

#include "tui/styles.h"
#include "ui/palette.h"

namespace tallybrook::tui {

term::Theme FormTheme() {
  using term::Glyph;
  using term::Style;
  term::Theme t = term::BaseTheme();
  term::FieldStyles& f = t.focused;
  f.base = f.base.BorderForeground(ui::AccentColor);
  f.title = f.title.Foreground(ui::TextColor).Bold(true);
  f.description = f.description.Foreground(ui::MutedColor);
  f.errorIndicator.style = f.errorIndicator.style.Foreground(ui::BadColor);
  f.errorMessage = f.errorMessage.Foreground(ui::BadColor);

  f.selectSelector.style = f.selectSelector.style.Foreground(ui::AccentColor);
  f.nextIndicator.style = f.nextIndicator.style.Foreground(ui::AccentColor);
  f.prevIndicator.style = f.prevIndicator.style.Foreground(ui::AccentColor);
  f.option = f.option.Foreground(ui::TextColor);

  f.multiSelectSelector.style = f.multiSelectSelector.style.Foreground(ui::AccentColor);
  f.selectedOption = f.selectedOption.Foreground(ui::AccentColor);
  // Multi-select rows get a check mark in the accent colour for chosen options and a faint bullet
  // for the others.
  f.selectedPrefix = Glyph{Style().Foreground(ui::AccentColor), "✓ "};
  f.unselectedPrefix = Glyph{Style().Foreground(ui::FaintColor), "• "};
  f.unselectedOption = f.unselectedOption.Foreground(ui::TextColor);

  // The focused button and the next button share white on accent, so the active action reads the
  // same in both.
  f.focusedButton = f.focusedButton.Foreground(WhiteColor).Background(ui::AccentColor).Bold(true);
  f.next = f.next.Foreground(WhiteColor).Background(ui::AccentColor).Bold(true);
  f.blurredButton = f.blurredButton.Foreground(ui::TextColor).Background(ui::BorderColor);

  f.textInput.cursor = f.textInput.cursor.Foreground(ui::AccentColor);
  f.textInput.placeholder = f.textInput.placeholder.Foreground(ui::FaintColor);
  f.textInput.prompt = f.textInput.prompt.Foreground(ui::AccentColor);
  f.textInput.text = f.textInput.text.Foreground(ui::TextColor);

  f.noteTitle = f.noteTitle.Foreground(ui::AccentColor).Bold(true).MarginBottom(1);
  f.card = f.base;

  // Blurred fields look the same, less the bar (drawn in blanks so nothing moves), with a
  // quieter title and no indicators.
  term::FieldStyles& b = t.blurred;
  // Copied only after every focused style is set; later changes to f would not reach b.
  b = f;
  b.base = f.base.Border(term::BorderKind::Hidden, false, false, false, true);
  b.card = b.base;
  b.title = f.title.Foreground(ui::MutedColor).Bold(false);
  b.nextIndicator = Glyph{};
  b.prevIndicator = Glyph{};

  // Group headings use the focused field's title and description styles.
  t.group.title = f.title;
  t.group.description = f.description;
  return t;
}

}  // namespace tallybrook::tui
