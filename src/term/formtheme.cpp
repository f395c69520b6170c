/*
 * Measures glyphs and builds the plain base theme, in which focused and blurred fields share one
 * set of styles that differ only in the frame and the inline-list indicators.
 */
#include "term/formtheme.h"

#include "term/symbols.h"
#include "term/text.h"

namespace term {

// Measures the rendered string rather than the bare text.
int Glyph::Width() const { return term::Width(Render()); }

Theme BaseTheme() {
  // Secondary text is grey rather than faint, so a theme that colours it gets that colour
  // alone.
  const Style grey = Style().Foreground(Color("#808080"));
  Theme t;
  FieldStyles f;
  f.base = Style().Border(BorderKind::Thick, false, false, false, true).PaddingLeft(1);
  // A note's card starts as the field frame, so it changes along with it.
  f.card = f.base;
  f.title = Style().Bold();
  f.description = grey;
  f.errorIndicator = Glyph{Style(), " *"};
  f.errorMessage = Style();
  f.selectSelector = Glyph{Style(), "> "};
  f.option = Style();
  f.nextIndicator = Glyph{Style(), " " + Symbols().right};
  f.prevIndicator = Glyph{Style(), Symbols().left + " "};
  f.multiSelectSelector = Glyph{Style(), "> "};
  f.selectedOption = Style();
  f.selectedPrefix = Glyph{Style(), "[" + Symbols().bullet + "] "};
  f.unselectedPrefix = Glyph{Style(), "[ ] "};
  f.unselectedOption = Style();
  f.focusedButton = Style().Padding(0, 2).MarginRight(1).Reverse();
  f.blurredButton = Style().Padding(0, 2).MarginRight(1);
  f.next = f.focusedButton;
  f.textInput.placeholder = grey;
  f.noteTitle = Style().Bold().MarginBottom(1);

  t.focused = f;
  t.blurred = f;
  // The blurred frame keeps its left border, drawn with the hidden kind, so the field keeps the
  // same width and nothing shifts when the focus moves.
  t.blurred.base = f.base.Border(BorderKind::Hidden, false, false, false, true);
  t.blurred.card = t.blurred.base;
  // Empty glyphs render as nothing, so only the focused list shows its more-options arrows.
  t.blurred.nextIndicator = Glyph{};
  t.blurred.prevIndicator = Glyph{};

  t.group.title = f.title;
  t.group.description = f.description;
  t.help.desc = grey;
  t.help.separator = grey;
  return t;
}

}  // namespace term
