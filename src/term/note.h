#pragma once

#include <memory>
#include <string>

#include "term/field.h"

namespace term {

// A title and a text; the cursor passes over it unless it has a button.
class Note : public Field {
 public:
  std::shared_ptr<Note> Title(std::string title);
  std::shared_ptr<Note> Description(std::string description);
  // Shows a button with this label that takes the cursor; enter on it goes on.
  std::shared_ptr<Note> Next(std::string label = "Next");

  FieldAction Update(const KeyMsg& key) override;
  std::string View() override;
  bool Skip() const override { return button_.empty(); }
  std::vector<const Binding*> Help() const override;

 private:
  std::shared_ptr<Note> self() { return std::static_pointer_cast<Note>(shared_from_this()); }
  std::string button_;
};

std::shared_ptr<Note> NewNote();

}  // namespace term
