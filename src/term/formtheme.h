#pragma once

#include <string>

#include "term/formkeys.h"
#include "term/style.h"

// Themes of forms: how every part of a field, a group and the help line is drawn.
namespace term {

// A style with the text it draws (a selector, an indicator, a prefix). Empty text draws
// nothing.
struct Glyph {
  Style style;
  std::string text;

  std::string Render() const { return text.empty() ? std::string() : style.Render(text); }
  int Width() const;
};

struct TextInputStyles {
  Style cursor;
  Style placeholder;
  Style prompt;
  Style text;
};

// How each part of a field is drawn; a theme has one set for the focused field and one for
// the others.
struct FieldStyles {
  Style base;  // the field's frame
  Style title;
  Style description;
  Glyph errorIndicator;  // after the title while the field has an error
  Style errorMessage;    // the error, under the field

  // Single-choice lists.
  Glyph selectSelector;  // before the option under the cursor
  Style option;
  Glyph nextIndicator;  // inline lists: more options to the right
  Glyph prevIndicator;  // and to the left

  // Multiple-choice lists.
  Glyph multiSelectSelector;
  Style selectedOption;
  Glyph selectedPrefix;
  Glyph unselectedPrefix;
  Style unselectedOption;

  // Buttons of a yes/no question; `next` is a note's button.
  Style focusedButton;
  Style blurredButton;
  Style next;

  TextInputStyles textInput;

  Style noteTitle;
  Style card;  // a note's frame
};

struct GroupStyles {
  Style base;
  Style title;
  Style description;
};

struct Theme {
  Style form;
  GroupStyles group;
  int fieldSpacing = 1;  // empty lines between fields
  FieldStyles focused;
  FieldStyles blurred;
  HelpStyles help;
};

// The toolkit's plain theme: the focused field has a thick bar along its left edge and one
// column of padding; blurred fields keep the same room with the bar drawn in blanks.
Theme BaseTheme();

}  // namespace term
