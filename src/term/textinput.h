#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "term/keys.h"
#include "term/style.h"
#include "term/symbols.h"

namespace term {

// How a text input shows what is typed.
enum class EchoMode {
  Normal,    // the text itself
  Password,  // one mask character per character typed
  None,      // nothing at all
};

// A one-line text input: a prompt, the value with a cursor, a placeholder while empty.
// The value is edited by grapheme cluster and laid out in terminal cells; when it is wider
// than `width` the view scrolls horizontally so the cursor stays visible.
class TextInput {
 public:
  TextInput() = default;

  std::string prompt = "> ";
  std::string placeholder;
  EchoMode echoMode = EchoMode::Normal;
  std::string echoCharacter = Symbols().bullet;
  // Cells available for the text and the cursor, not counting the prompt; 0 is unlimited.
  int width = 0;

  Style promptStyle;
  Style textStyle;
  Style placeholderStyle;
  // The cursor is drawn as this style reversed over the character under it (a block).
  Style cursorStyle;

  const std::string& Value() const { return value_; }
  // Replaces the value (sanitised like typed text) and puts the cursor at its end.
  void SetValue(const std::string& value);
  void Reset() { SetValue(""); }

  // Cursor position in grapheme clusters, 0 .. Length().
  std::size_t Position() const { return pos_; }
  std::size_t Length() const { return starts_.size(); }
  void SetPosition(std::size_t pos);
  void CursorStart() { SetPosition(0); }
  void CursorEnd() { SetPosition(starts_.size()); }

  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  // Handles an editing or movement key while focused; returns whether the value changed.
  // Keys it does not know (enter, tab, ...) are left to the caller.
  bool Update(const KeyMsg& key);

  std::string View() const;

 private:
  // Both return whether the value changed. Each costs time in proportion to the text after
  // the cursor (and to what is inserted), never to the text times its length, so a pasted
  // megabyte goes in at once.
  bool insert(const std::string& text);
  bool eraseRange(std::size_t from, std::size_t to);
  std::string_view grapheme(std::size_t i) const;
  std::size_t byteAt(std::size_t i) const;  // where grapheme i starts; the size at the end
  std::size_t wordStartBefore(std::size_t pos) const;
  std::size_t wordEndAfter(std::size_t pos) const;
  int cellsOf(std::size_t i) const;
  void scroll();

  std::string value_;
  std::vector<std::size_t> starts_;  // byte offset in value_ of each grapheme cluster
  std::size_t pos_ = 0;
  std::size_t offset_ = 0;  // first grapheme shown when the value scrolls
  bool focused_ = false;
};

}  // namespace term
