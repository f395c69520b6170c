/*
 * Declares Confirm, a Field whose answer lives in its own flag or in a caller's bool. The builder
 * methods return shared pointers to the object itself, so it must be made through NewConfirm.
 */
#pragma once

#include <memory>
#include <string>

#include "term/field.h"

namespace term {

// A yes/no question bound to a bool; the focused button is the current answer.
class Confirm : public Field {
 public:
  std::shared_ptr<Confirm> Title(std::string title);
  std::shared_ptr<Confirm> Description(std::string description);
  std::shared_ptr<Confirm> Affirmative(std::string label);
  std::shared_ptr<Confirm> Negative(std::string label);
  std::shared_ptr<Confirm> Value(bool* value);

  bool GetValue() const { return *value_; }

  FieldAction Update(const KeyMsg& key) override;
  std::string View() override;
  std::vector<const Binding*> Help() const override;

 private:
  std::shared_ptr<Confirm> self() { return std::static_pointer_cast<Confirm>(shared_from_this()); }
  std::string yes_ = "Yes";
  std::string no_ = "No";
  bool own_ = false;
  // A bool given to Value must outlive the field, because GetValue reads through this pointer.
  bool* value_ = &own_;
};

std::shared_ptr<Confirm> NewConfirm();

}  // namespace term
