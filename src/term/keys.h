#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term {

// One key press, or one bracketed paste.
//
// name is what key bindings compare against:
//   "enter", "esc", "tab", "shift+tab", "backspace", "delete", "insert",
//   "up", "down", "left", "right", "home", "end", "pgup", "pgdown", "f1" .. "f12",
//   "ctrl+a" .. "ctrl+z" (except ctrl+h = "backspace", ctrl+i = "tab", ctrl+j and ctrl+m =
//   "enter"), "ctrl+@", "ctrl+\\", "ctrl+]", "ctrl+^", "ctrl+_";
//   modified keys with the modifiers in the order ctrl, alt, shift: "ctrl+up", "shift+left",
//   "alt+x", "ctrl+alt+delete", "alt+enter";
//   a typed character (one code point, UTF-8) is its own name: "a", "A", "é", " " (space).
//   A bracketed paste is named "paste", so no binding fires on pasted text.
//   The mouse (SGR reports, when the program turned them on): "click" (left button pressed),
//   "wheelup", "wheeldown", with the cell in x and y (0-based, from the top left).
// text is what a text field inserts: the typed character, or the pasted text (line ends
// turned into "\n"); empty for every other key, modified characters included.
struct KeyMsg {
  std::string name;
  std::string text;
  bool paste = false;
  int x = -1;  // the mouse's cell, for mouse keys
  int y = -1;

  bool operator==(const KeyMsg&) const = default;
};

// Turns the bytes a terminal sends into keys. Incremental: a sequence split across reads is
// completed by the next Feed. Bytes that could still be the start of a longer sequence (a lone
// ESC, "ESC [" ...) are held back; when nothing more arrives within a short wait the caller
// calls Flush, which resolves them ("esc", "alt+[") or drops a torn terminal report.
// Terminal reports (OSC, DCS, APC strings, unknown CSI sequences) are dropped, not typed.
class KeyDecoder {
 public:
  std::vector<KeyMsg> Feed(std::string_view bytes);
  std::vector<KeyMsg> Flush();
  // True while bytes are held back waiting for more (not during an unfinished paste, which
  // waits for its end marker however long it takes).
  bool Pending() const;

 private:
  enum class Step { kDone, kNeedMore };
  Step decodeOne(std::vector<KeyMsg>& out);
  void forceOne(std::vector<KeyMsg>& out);
  void run(std::vector<KeyMsg>& out);

  std::string buf_;
  size_t pos_ = 0;
  bool inPaste_ = false;
  std::string paste_;
};

}  // namespace term
