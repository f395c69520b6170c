#pragma once

#include <functional>
#include <memory>
#include <string>

#include "term/field.h"
#include "term/textinput.h"

namespace term {

// A one-line text input bound to a string: it starts with the string's value and writes every
// change back to it.
class Input : public Field {
 public:
  Input();

  std::shared_ptr<Input> Title(std::string title);
  std::shared_ptr<Input> Description(std::string description);
  std::shared_ptr<Input> Placeholder(std::string placeholder);
  std::shared_ptr<Input> Prompt(std::string prompt);
  std::shared_ptr<Input> Password(bool on = true);
  std::shared_ptr<Input> Echo(EchoMode mode);
  std::shared_ptr<Input> Validate(Validator check);
  // A check given as the error text it returns (empty when the value is fine).
  std::shared_ptr<Input> ValidateText(std::function<std::string(const std::string&)> check);
  std::shared_ptr<Input> Value(std::string* value);

  const std::string& GetValue() const { return input_.Value(); }
  TextInput& Text() { return input_; }

  FieldAction Update(const KeyMsg& key) override;
  std::string View() override;
  void Focus() override;
  void Blur() override;
  bool Captures(const KeyMsg& key) const override;
  bool Validate() override;
  std::vector<const Binding*> Help() const override;
  void SetTheme(std::shared_ptr<const Theme> theme) override;
  void SetWidth(int width) override;

 private:
  std::shared_ptr<Input> self() { return std::static_pointer_cast<Input>(shared_from_this()); }
  void applyStyles();
  void layout();

  TextInput input_;
  Validator check_;
  std::string own_;  // the value when none is bound
  std::string* value_ = &own_;
};

std::shared_ptr<Input> NewInput();

}  // namespace term
