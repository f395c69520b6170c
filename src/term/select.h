#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "term/field.h"
#include "term/listcursor.h"
#include "term/textinput.h"

namespace term {

// An entry of a single-choice list.
template <class T>
struct Option {
  std::string label;
  T value;
};

template <class T>
Option<T> NewOption(std::string label, T value) {
  return Option<T>{std::move(label), std::move(value)};
}

// The part of a single-choice list that does not depend on the value type.
class SelectBase : public Field {
 public:
  FieldAction Update(const KeyMsg& key) override;
  std::string View() override;
  bool Captures(const KeyMsg& key) const override;
  bool Validate() override;
  std::vector<const Binding*> Help() const override;
  void SetTheme(std::shared_ptr<const Theme> theme) override;
  void Blur() override;

  // Position of the chosen option in the option list.
  std::size_t Selected() const { return list_.Cursor(); }
  bool Filtering() const { return filtering_; }
  // Options shown: positions in the option list, in order (all of them unless filtering).
  const std::vector<std::size_t>& Visible() const { return list_.Visible(); }

 protected:
  SelectBase();
  // The chosen option changed (or was confirmed): write it to the bound value.
  virtual void commit() = 0;
  virtual std::string checkValue() const { return {}; }

  void setLabels(std::vector<std::string> labels);
  void select(std::size_t index);  // by position in the option list
  // How many option rows fit in the height.
  int optionRows() const;

  std::vector<std::string> labels_;
  std::vector<std::string> plain_;  // labels without styling, case-folded, for the filter
  ListCursor list_;                 // the chosen option, the filter's matches and the scrolling
  int height_ = 0;                  // total lines of title, description and options; 0 = default
  bool inline_ = false;
  bool filtering_ = false;
  TextInput filter_;

 private:
  void refilter();
  void moveCursor(long delta);
  std::string inlineView(int inner);
};

// A single-choice list bound to a T: it starts at the option whose value equals the bound
// value and writes the chosen option's value back.
template <class T>
class Select : public SelectBase {
 public:
  std::shared_ptr<Select> Title(std::string title) {
    title_ = std::move(title);
    return self();
  }
  std::shared_ptr<Select> Description(std::string description) {
    description_ = std::move(description);
    return self();
  }
  std::shared_ptr<Select> Options(std::vector<Option<T>> options) {
    options_ = std::move(options);
    std::vector<std::string> labels;
    labels.reserve(options_.size());
    for (const auto& o : options_) labels.push_back(o.label);
    setLabels(std::move(labels));
    syncFromValue();
    return self();
  }
  // Lines of the whole field (title, description and option rows); longer lists scroll.
  std::shared_ptr<Select> Height(int lines) {
    height_ = lines;
    return self();
  }
  // One line: the option under the cursor between the previous and next indicators.
  std::shared_ptr<Select> Inline(bool on = true) {
    inline_ = on;
    return self();
  }
  std::shared_ptr<Select> Validate(std::function<tallybrook::base::Result<void>(const T&)> check) {
    check_ = std::move(check);
    return self();
  }
  std::shared_ptr<Select> Value(T* value) {
    value_ = value;
    syncFromValue();
    return self();
  }

  using SelectBase::Validate;

  const T* GetValue() const { return options_.empty() ? nullptr : &options_[Selected()].value; }

 protected:
  void commit() override {
    if (value_ != nullptr && !options_.empty()) *value_ = options_[Selected()].value;
  }
  std::string checkValue() const override {
    if (!check_ || options_.empty()) return {};
    auto r = check_(options_[Selected()].value);
    return r ? std::string() : r.error().Text();
  }

 private:
  std::shared_ptr<Select> self() { return std::static_pointer_cast<Select>(shared_from_this()); }
  void syncFromValue() {
    if (value_ == nullptr) return;
    for (std::size_t i = 0; i < options_.size(); ++i) {
      if (options_[i].value == *value_) {
        select(i);
        return;
      }
    }
  }

  std::vector<Option<T>> options_;
  std::function<tallybrook::base::Result<void>(const T&)> check_;
  T* value_ = nullptr;
};

template <class T>
std::shared_ptr<Select<T>> NewSelect() {
  return std::make_shared<Select<T>>();
}

}  // namespace term
