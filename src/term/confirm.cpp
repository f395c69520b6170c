/*
 * Builds and drives a yes/no field. The setters store their argument and hand back the same object
 * through self(). Update turns keys into answer changes or moves, and View draws two buttons with
 * the one matching the answer focused.
 */
#include "term/confirm.h"

#include "term/color.h"
#include "term/formtext.h"

namespace term {

using formtext::joinLines;

std::shared_ptr<Confirm> NewConfirm() { return std::make_shared<Confirm>(); }

std::shared_ptr<Confirm> Confirm::Title(std::string title) {
  title_ = std::move(title);
  return self();
}

std::shared_ptr<Confirm> Confirm::Description(std::string description) {
  description_ = std::move(description);
  return self();
}

std::shared_ptr<Confirm> Confirm::Affirmative(std::string label) {
  yes_ = std::move(label);
  return self();
}

std::shared_ptr<Confirm> Confirm::Negative(std::string label) {
  no_ = std::move(label);
  return self();
}

// A null pointer rebinds to the field's own flag, which keeps whatever answer it last held.
std::shared_ptr<Confirm> Confirm::Value(bool* value) {
  value_ = value != nullptr ? value : &own_;
  return self();
}

FieldAction Confirm::Update(const KeyMsg& key) {
  const ConfirmKeyMap& k = keys().confirm;
  // Next or submit is matched first, so a key bound both there and to accept moves on without
  // changing the answer.
  if (nextOrSubmit(k.next, k.submit).Matches(key)) return FieldAction::Next;
  if (k.prev.Matches(key)) return FieldAction::Prev;
  // Left and right only change the answer; accept and reject also move on.
  if (k.left.Matches(key)) {
    *value_ = true;
  } else if (k.right.Matches(key)) {
    *value_ = false;
  } else if (k.accept.Matches(key)) {
    *value_ = true;
    return FieldAction::Next;
  } else if (k.reject.Matches(key)) {
    *value_ = false;
    return FieldAction::Next;
  }
  return FieldAction::None;
}

std::vector<const Binding*> Confirm::Help() const {
  const ConfirmKeyMap& k = keys().confirm;
  return {&k.left, &nextOrSubmit(k.next, k.submit), prevUnlessFirst(k.prev)};
}

std::string Confirm::View() {
  const FieldStyles& st = styles();
  int inner = innerWidth(st.base);
  // Without any attributes the focused button is told by brackets (the other keeps the room).
  const bool marked = CurrentProfile() == Profile::Ascii;
  auto button = [&](const std::string& label, bool focused) {
    // In Ascii an answer of true shows "[Yes] No ", where the spaces keep both labels the same
    // width.
    const std::string text = !marked ? label : focused ? "[" + label + "]" : " " + label + " ";
    return (focused ? st.focusedButton : st.blurredButton).Render(text);
  };
  std::string buttons = button(yes_, *value_) + button(no_, !*value_);
  return frame(st.base, joinLines({header(inner), buttons, errorLine(inner)}));
}

}  // namespace term
