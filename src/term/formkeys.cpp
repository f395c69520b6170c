/*
 * Defines how a binding matches a key, the default key map of forms and the help line built from
 * bindings. Each field kind has its own next, prev and submit bindings, and enter sits in both
 * next and submit, so the field decides which one applies. HelpLine reads the same Binding objects
 * that handle keys, so a disabled binding or one without a help key is left out of the help as
 * well.
 */
#include "term/formkeys.h"

#include <algorithm>

#include "term/symbols.h"

namespace term {

bool Binding::Matches(const KeyMsg& key) const {
  // A paste message never triggers a binding, even when its name is in the list.
  if (!enabled || key.paste) return false;
  return std::find(keys.begin(), keys.end(), key.name) != keys.end();
}

void Binding::SetKeys(std::vector<std::string> k, std::string hk, std::string hd) {
  keys = std::move(k);
  helpKey = std::move(hk);
  helpDesc = std::move(hd);
  // Re-enables a binding that Disable turned off.
  enabled = true;
}

KeyMap DefaultKeyMap() {
  KeyMap k;
  k.quit = Binding({"ctrl+c"}, "ctrl+c", "quit");

  k.input.next = Binding({"enter", "tab"}, "enter", "next");
  k.input.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.input.submit = Binding({"enter"}, "enter", "submit");

  k.select.up = Binding({"up", "k", "ctrl+p"}, Symbols().up, "up");
  k.select.down = Binding({"down", "j", "ctrl+n"}, Symbols().down, "down");
  k.select.top = Binding({"home", "g"}, "g", "first");
  k.select.bottom = Binding({"end", "G"}, "G", "last");
  k.select.pageUp = Binding({"pgup"}, "pgup", "page up");
  k.select.pageDown = Binding({"pgdown"}, "pgdown", "page down");
  k.select.filter = Binding({"/"}, "/", "filter");
  k.select.clearFilter = Binding({"esc"}, "esc", "clear filter");
  k.select.next = Binding({"enter", "tab"}, "enter", "select");
  k.select.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.select.submit = Binding({"enter"}, "enter", "submit");

  // One help entry names both directions.
  k.confirm.left = Binding({"left", "h"}, Symbols().left + "/" + Symbols().right, "choose");
  // An empty help key keeps this binding out of HelpLine, since the left binding's help already
  // names both directions.
  k.confirm.right = Binding({"right", "l"}, "", "");
  k.confirm.accept = Binding({"y", "Y"}, "y", "yes");
  // esc on a question is a No, never a Yes.
  k.confirm.reject = Binding({"n", "N", "esc"}, "n", "no");
  k.confirm.next = Binding({"enter", "tab"}, "enter", "next");
  k.confirm.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.confirm.submit = Binding({"enter"}, "enter", "submit");

  k.note.next = Binding({"enter", "tab"}, "enter", "next");
  k.note.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.note.submit = Binding({"enter"}, "enter", "submit");
  return k;
}

std::string HelpLine(const HelpStyles& st, const std::vector<const Binding*>& binds) {
  std::string out;
  for (const Binding* b : binds) {
    // Skipped entries add no separator, because the separator is only put before an entry that has
    // text ahead of it. For example, [input.next, nullptr, input.prev] gives "enter next", the
    // separator, then "shift+tab back".
    if (b == nullptr || !b->enabled || b->helpKey.empty()) continue;
    if (!out.empty()) out += st.separator.Render(st.separatorText);
    out += st.key.Render(b->helpKey);
    if (!b->helpDesc.empty()) out += " " + st.desc.Render(b->helpDesc);
  }
  return out;
}

}  // namespace term
