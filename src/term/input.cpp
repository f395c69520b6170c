/*
 * A one-line text field that wraps a TextInput and keeps a bound string in step with it. The
 * builder methods return the same shared object so calls can be chained. Theme and width changes
 * recompute the input's width from the frame and the prompt. Focus changes re-apply the text
 * styles. Update handles the moves between fields before editing, and Validate sets the error text
 * that View draws under the field.
 */
#include "term/input.h"

#include <algorithm>

#include "term/formtext.h"
#include "term/text.h"

namespace term {

using formtext::joinLines;

namespace base = tallybrook::base;

Input::Input() { applyStyles(); }

std::shared_ptr<Input> NewInput() { return std::make_shared<Input>(); }

std::shared_ptr<Input> Input::Title(std::string title) {
  title_ = std::move(title);
  return self();
}

std::shared_ptr<Input> Input::Description(std::string description) {
  description_ = std::move(description);
  return self();
}

std::shared_ptr<Input> Input::Placeholder(std::string placeholder) {
  input_.placeholder = std::move(placeholder);
  return self();
}

std::shared_ptr<Input> Input::Prompt(std::string prompt) {
  input_.prompt = std::move(prompt);
  layout();
  return self();
}

std::shared_ptr<Input> Input::Password(bool on) {
  input_.echoMode = on ? EchoMode::Password : EchoMode::Normal;
  return self();
}

std::shared_ptr<Input> Input::Echo(EchoMode mode) {
  input_.echoMode = mode;
  return self();
}

std::shared_ptr<Input> Input::Validate(Validator check) {
  check_ = std::move(check);
  return self();
}

std::shared_ptr<Input> Input::ValidateText(std::function<std::string(const std::string&)> check) {
  // An empty function removes the check, so Validate always passes.
  if (!check) {
    check_ = nullptr;
    return self();
  }
  // Turns the text check into a Validator: an empty message counts as success, and any other
  // message becomes the error.
  check_ = [check = std::move(check)](const std::string& v) -> base::Result<void> {
    std::string msg = check(v);
    if (msg.empty()) return {};
    return base::Error(std::move(msg));
  };
  return self();
}

std::shared_ptr<Input> Input::Value(std::string* value) {
  // A null pointer binds the field back to its own string. In both cases the input takes the bound
  // string's current value.
  value_ = value != nullptr ? value : &own_;
  input_.SetValue(*value_);
  return self();
}

void Input::applyStyles() {
  const TextInputStyles& st = styles().textInput;
  input_.cursorStyle = st.cursor;
  input_.placeholderStyle = st.placeholder;
  input_.promptStyle = st.prompt;
  input_.textStyle = st.text;
}

void Input::layout() {
  int inner = innerWidth(theme().focused.base);
  // The text gets the inner width minus the prompt, but at least one cell. For example, an inner
  // width of 20 with a 2-cell prompt gives 18. An inner width of 0 gives 0, which means unbounded.
  input_.width = inner > 0 ? std::max(1, inner - term::Width(input_.prompt)) : 0;
  // Setting the same position makes the input scroll again for the new width.
  input_.SetPosition(input_.Position());  // re-scroll for the new width
}

void Input::Focus() {
  Field::Focus();
  input_.Focus();
  // Styles are applied after the focus change, so they are read as they stand in the new state.
  applyStyles();
}

void Input::Blur() {
  Field::Blur();
  input_.Blur();
  applyStyles();
}

void Input::SetTheme(std::shared_ptr<const Theme> theme) {
  Field::SetTheme(std::move(theme));
  applyStyles();
  layout();
}

void Input::SetWidth(int width) {
  Field::SetWidth(width);
  layout();
}

// Keys that carry text, pasted text included, are claimed by the input. Named keys such as enter
// and the arrows carry none.
bool Input::Captures(const KeyMsg& key) const { return !key.text.empty(); }

FieldAction Input::Update(const KeyMsg& key) {
  const KeyMap& k = keys();
  // Moves are checked before editing, so enter and tab never reach the text input.
  if (nextOrSubmit(k.input.next, k.input.submit).Matches(key)) return FieldAction::Next;
  if (k.input.prev.Matches(key)) return FieldAction::Prev;
  // The bound string is written only when the input reports a change.
  if (input_.Update(key)) {
    *value_ = input_.Value();
    // Checks again only while an error is shown, so the error clears once the text is fixed, but
    // no new error appears while typing.
    if (!err_.empty()) Validate();  // an error on show follows the edits
  }
  return FieldAction::None;
}

bool Input::Validate() {
  err_.clear();
  if (check_) {
    auto r = check_(input_.Value());
    if (!r) err_ = r.error().Text();
  }
  // With no check set, this always passes.
  return err_.empty();
}

std::vector<const Binding*> Input::Help() const {
  const KeyMap& k = keys();
  return {&nextOrSubmit(k.input.next, k.input.submit), prevUnlessFirst(k.input.prev)};
}

std::string Input::View() {
  const FieldStyles& st = styles();
  int inner = innerWidth(st.base);
  // joinLines drops empty parts, so a missing header or error adds no blank line.
  return frame(st.base, joinLines({header(inner), input_.View(), errorLine(inner)}));
}

}  // namespace term
