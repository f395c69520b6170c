#include "term/confirm.h"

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

std::shared_ptr<Confirm> Confirm::Value(bool* value) {
  value_ = value != nullptr ? value : &own_;
  return self();
}

FieldAction Confirm::Update(const KeyMsg& key) {
  const ConfirmKeyMap& k = keys().confirm;
  if (nextOrSubmit(k.next, k.submit).Matches(key)) return FieldAction::Next;
  if (k.prev.Matches(key)) return FieldAction::Prev;
  if (k.toggle.Matches(key)) {
    *value_ = !*value_;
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
  return {&k.toggle, &nextOrSubmit(k.next, k.submit), &k.prev};
}

std::string Confirm::View() {
  const FieldStyles& st = styles();
  int inner = innerWidth(st.base);
  std::string buttons = (*value_ ? st.focusedButton : st.blurredButton).Render(yes_) +
                        (*value_ ? st.blurredButton : st.focusedButton).Render(no_);
  return frame(st.base, joinLines({header(inner), buttons, errorLine(inner)}));
}

}  // namespace term
