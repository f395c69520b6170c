#pragma once

#include <string>
#include <utility>
#include <vector>

#include "term/keys.h"
#include "term/style.h"
#include "term/symbols.h"

// Key maps of forms: which keys do what in each kind of field, and the help line naming them.
namespace term {

// Keys that trigger one action, and how the help line names it.
struct Binding {
  std::vector<std::string> keys;
  std::string helpKey;
  std::string helpDesc;
  bool enabled = true;

  Binding() = default;
  Binding(std::vector<std::string> k, std::string hk, std::string hd)
      : keys(std::move(k)), helpKey(std::move(hk)), helpDesc(std::move(hd)) {}

  bool Matches(const KeyMsg& key) const;
  // Replaces the keys and the help; the binding is enabled again.
  void SetKeys(std::vector<std::string> k, std::string hk, std::string hd);
  void Disable() { enabled = false; }
};

struct InputKeyMap {
  Binding next, prev, submit;
};
struct SelectKeyMap {
  Binding up, down, top, bottom, pageUp, pageDown, filter, clearFilter, next, prev, submit;
};
// left and right move to the button on that side (the affirmative one is on the left).
struct ConfirmKeyMap {
  Binding left, right, accept, reject, next, prev, submit;
};
struct NoteKeyMap {
  Binding next, prev, submit;
};

// Every binding of a form. `submit` replaces `next` on the form's last field.
struct KeyMap {
  Binding quit;
  InputKeyMap input;
  SelectKeyMap select;
  ConfirmKeyMap confirm;
  NoteKeyMap note;
};

// quit is ctrl+c; enter and tab go on, shift+tab goes back.
KeyMap DefaultKeyMap();

// How the help line draws its bindings.
struct HelpStyles {
  Style key;
  Style desc;
  Style separator;
  std::string separatorText = " " + Symbols().sep + " ";
};

// The enabled bindings that have help, as "key desc" pairs joined by the separator.
std::string HelpLine(const HelpStyles& st, const std::vector<const Binding*>& binds);

}  // namespace term
