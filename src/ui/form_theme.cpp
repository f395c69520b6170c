/*
 * Builds the form theme on top of the base theme. It first sets the focused field styles from the
 * shared palette: accent borders, selectors and buttons, text and muted colours, error colours,
 * and check and bullet prefixes for multi-select options. The blurred styles are then copied from
 * the focused ones and changed, so any change made to the focused styles before that copy also
 * shows on blurred fields.
 */
#include "ui/form_theme.h"

#include "term/symbols.h"
#include "ui/palette.h"

namespace tallybrook::ui {

term::Theme FormTheme() {
  using term::Glyph;
  using term::Style;
  // Fields not set here keep the base theme's styles.
  term::Theme t = term::BaseTheme();
  term::FieldStyles& f = t.focused;
  f.base = f.base.BorderForeground(AccentColor);
  f.title = f.title.Foreground(TextColor).Bold(true);
  f.description = f.description.Foreground(MutedColor);
  f.errorIndicator.style = f.errorIndicator.style.Foreground(BadColor);
  f.errorMessage = f.errorMessage.Foreground(BadColor);

  f.selectSelector.style = f.selectSelector.style.Foreground(AccentColor);
  f.nextIndicator.style = f.nextIndicator.style.Foreground(AccentColor);
  f.prevIndicator.style = f.prevIndicator.style.Foreground(AccentColor);
  f.option = f.option.Foreground(TextColor);

  f.multiSelectSelector.style = f.multiSelectSelector.style.Foreground(AccentColor);
  f.selectedOption = f.selectedOption.Foreground(AccentColor);
  f.selectedPrefix = Glyph{Style().Foreground(AccentColor), term::Symbols().check + " "};
  f.unselectedPrefix = Glyph{Style().Foreground(FaintColor), term::Symbols().bullet + " "};
  f.unselectedOption = f.unselectedOption.Foreground(TextColor);

  f.focusedButton = f.focusedButton.Foreground(WhiteColor).Background(AccentColor).Bold(true);
  f.next = f.next.Foreground(WhiteColor).Background(AccentColor).Bold(true);
  f.blurredButton = f.blurredButton.Foreground(TextColor).Background(BorderColor);

  f.textInput.cursor = f.textInput.cursor.Foreground(AccentColor);
  f.textInput.placeholder = f.textInput.placeholder.Foreground(FaintColor);
  f.textInput.prompt = f.textInput.prompt.Foreground(AccentColor);
  f.textInput.text = f.textInput.text.Foreground(TextColor);

  f.noteTitle = f.noteTitle.Foreground(AccentColor).Bold(true).MarginBottom(1);
  // The card takes the focused base as set just above, including its accent border colour.
  f.card = f.base;

  // Blurred fields look the same, less the bar (drawn in blanks so nothing moves), with a
  // quieter title and no indicators.
  term::FieldStyles& b = t.blurred;
  // This is a whole copy of the focused styles, so a focused change placed after this line would
  // not reach blurred fields.
  b = f;
  b.base = f.base.Border(term::BorderKind::Hidden, false, false, false, true);
  // This is set again because the copy gave blurred fields the focused card with its visible
  // border.
  b.card = b.base;
  b.title = f.title.Foreground(MutedColor).Bold(false);
  b.nextIndicator = Glyph{};
  b.prevIndicator = Glyph{};

  // These take the focused title and description as finished above, bold and muted included.
  t.group.title = f.title;
  t.group.description = f.description;
  return t;
}

}  // namespace tallybrook::ui
