#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "term/formkeys.h"
#include "term/formtheme.h"
#include "term/keys.h"

namespace term {

enum class FieldAction { None, Next, Prev };

// One entry of a group. Fields are shared (std::shared_ptr) between the builder code that
// made them and the form that shows them.
// Make them with NewInput(), NewSelect<T>() and so on: the builder methods hand back the
// shared pointer, so a field must be owned by one.
class Field : public std::enable_shared_from_this<Field> {
 public:
  Field() = default;
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;
  virtual ~Field() = default;

  // Handles a key while focused; says whether to move to the next or the previous field.
  virtual FieldAction Update(const KeyMsg& key) = 0;
  virtual std::string View() = 0;

  virtual void Focus() { focused_ = true; }
  virtual void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  // Fields the cursor passes over (a note without a button).
  virtual bool Skip() const { return false; }
  // Keys the field needs even when they are the form's quit binding (esc in a filter).
  virtual bool Captures(const KeyMsg&) const { return false; }

  // Runs the field's check on its current value; the error stays shown until the next check.
  virtual bool Validate() { return true; }
  const std::string& Error() const { return err_; }

  // Bindings for the help line while this field is focused.
  virtual std::vector<const Binding*> Help() const { return {}; }

  virtual void SetTheme(std::shared_ptr<const Theme> theme) { theme_ = std::move(theme); }
  void SetKeyMap(std::shared_ptr<const KeyMap> keys) { keys_ = std::move(keys); }
  // Total width of the field in cells, frame included; 0 leaves lines unbounded.
  virtual void SetWidth(int width) { width_ = width; }
  // Set by the form on its very last field, whose enter completes the form.
  void SetLast(bool last) { last_ = last; }
  // Set by the form on its very first field, where going back does nothing.
  void SetFirst(bool first) { first_ = first; }

  const std::string& GetTitle() const { return title_; }
  const std::string& GetDescription() const { return description_; }

 protected:
  const Theme& theme() const;
  const KeyMap& keys() const;
  const FieldStyles& styles() const { return focused_ ? theme().focused : theme().blurred; }
  const Binding& nextOrSubmit(const Binding& next, const Binding& submit) const {
    return last_ ? submit : next;
  }
  // The back binding for the help line, or none on the first field (nowhere to go back to).
  const Binding* prevUnlessFirst(const Binding& prev) const { return first_ ? nullptr : &prev; }
  // Cells inside the frame, or 0 when unbounded.
  int innerWidth(const Style& frame) const;
  // Title (with the error marker) and description lines, wrapped to the inner width.
  std::string header(int inner) const;
  std::string errorLine(int inner) const;
  std::string frame(const Style& base, const std::string& body) const;

  std::string title_;
  std::string description_;
  std::string err_;
  bool focused_ = false;
  bool last_ = false;
  bool first_ = false;
  int width_ = 0;
  std::shared_ptr<const Theme> theme_;
  std::shared_ptr<const KeyMap> keys_;
};

using FieldPtr = std::shared_ptr<Field>;
using Validator = std::function<tallybrook::base::Result<void>(const std::string&)>;

}  // namespace term
