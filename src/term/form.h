#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "term/keys.h"
#include "term/program.h"
#include "term/style.h"
#include "term/textinput.h"

// Forms: pages (groups) of fields — text inputs, single-choice lists, notes and yes/no
// questions — with validation, themes and key maps. A Form is a Model, so it runs inside an
// application or on its own, inline, with RunInline.
namespace term {

// The error of a form the user left with the quit binding (or a question answered No).
extern const tallybrook::base::ErrorKind ErrUserAbortedKind;
tallybrook::base::Error ErrUserAborted();
bool IsUserAborted(const tallybrook::base::Error& err);

// ---- Key map -------------------------------------------------------------------------------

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
struct ConfirmKeyMap {
  Binding toggle, accept, reject, next, prev, submit;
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

// ---- Theme ---------------------------------------------------------------------------------

// A style with the text it draws (a selector, an indicator, a prefix). Empty text draws
// nothing.
struct Glyph {
  Style style;
  std::string text;

  std::string Render() const { return text.empty() ? std::string() : style.Render(text); }
  int Width() const;
};

struct TextInputStyles {
  Style cursor;
  Style placeholder;
  Style prompt;
  Style text;
};

// How each part of a field is drawn; a theme has one set for the focused field and one for
// the others.
struct FieldStyles {
  Style base;  // the field's frame
  Style title;
  Style description;
  Glyph errorIndicator;  // after the title while the field has an error
  Style errorMessage;    // the error, under the field

  // Single-choice lists.
  Glyph selectSelector;  // before the option under the cursor
  Style option;
  Glyph nextIndicator;  // inline lists: more options to the right
  Glyph prevIndicator;  // and to the left

  // Multiple-choice lists.
  Glyph multiSelectSelector;
  Style selectedOption;
  Glyph selectedPrefix;
  Glyph unselectedPrefix;
  Style unselectedOption;

  // Buttons of a yes/no question; `next` is a note's button.
  Style focusedButton;
  Style blurredButton;
  Style next;

  TextInputStyles textInput;

  Style noteTitle;
  Style card;  // a note's frame
};

struct GroupStyles {
  Style base;
  Style title;
  Style description;
};

struct HelpStyles {
  Style key;
  Style desc;
  Style separator;
  std::string separatorText = " • ";
};

struct Theme {
  Style form;
  GroupStyles group;
  int fieldSpacing = 1;  // empty lines between fields
  FieldStyles focused;
  FieldStyles blurred;
  HelpStyles help;
};

// The toolkit's plain theme: the focused field has a thick bar along its left edge and one
// column of padding; blurred fields keep the same room with the bar drawn in blanks.
Theme BaseTheme();

// ---- Fields --------------------------------------------------------------------------------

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

  const std::string& GetTitle() const { return title_; }
  const std::string& GetDescription() const { return description_; }

 protected:
  const Theme& theme() const;
  const KeyMap& keys() const;
  const FieldStyles& styles() const { return focused_ ? theme().focused : theme().blurred; }
  const Binding& nextOrSubmit(const Binding& next, const Binding& submit) const {
    return last_ ? submit : next;
  }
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
  int width_ = 0;
  std::shared_ptr<const Theme> theme_;
  std::shared_ptr<const KeyMap> keys_;
};

using FieldPtr = std::shared_ptr<Field>;
using Validator = std::function<tallybrook::base::Result<void>(const std::string&)>;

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
  std::size_t Selected() const { return selected_; }
  bool Filtering() const { return filtering_; }
  // Options shown: positions in the option list, in order (all of them unless filtering).
  const std::vector<std::size_t>& Visible() const { return visible_; }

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
  std::vector<std::size_t> visible_;
  std::size_t selected_ = 0;
  std::size_t offset_ = 0;  // first visible row when the list scrolls
  int height_ = 0;          // total lines of title, description and options; 0 = default
  bool inline_ = false;
  bool filtering_ = false;
  TextInput filter_;

 private:
  void refilter();
  void moveCursor(long delta);
  void scroll();
  std::size_t cursorRow() const;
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

  const T* GetValue() const { return options_.empty() ? nullptr : &options_[selected_].value; }

 protected:
  void commit() override {
    if (value_ != nullptr && !options_.empty()) *value_ = options_[selected_].value;
  }
  std::string checkValue() const override {
    if (!check_ || options_.empty()) return {};
    auto r = check_(options_[selected_].value);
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
  bool* value_ = &own_;
};

std::shared_ptr<Confirm> NewConfirm();

// ---- Groups and the form -------------------------------------------------------------------

// One page of a form.
class Group {
 public:
  explicit Group(std::vector<FieldPtr> fields);

  Group& Title(std::string title);
  Group& Description(std::string description);
  // Hidden while the function returns true (it is asked on every page change): a hidden group
  // is skipped and its fields are not validated.
  Group& WithHideFunc(std::function<bool()> hide);
  Group& WithShowHelp(bool show);
  Group& WithTheme(const Theme& theme);
  Group& WithWidth(int width);

  bool Hidden() const { return hide_ && hide_(); }
  const std::vector<FieldPtr>& Fields() const { return fields_; }

 private:
  friend class Form;
  void applyTheme(std::shared_ptr<const Theme> theme);
  void applyKeyMap(std::shared_ptr<const KeyMap> keys);
  void applyWidth(int width);
  std::string view(const KeyMap& keys, bool help);
  // Position of the first / last field the cursor can stop at, or npos.
  std::size_t firstStop() const;
  std::size_t lastStop() const;

  std::vector<FieldPtr> fields_;
  std::string title_;
  std::string description_;
  std::function<bool()> hide_;
  bool showHelp_ = true;
  bool helpSet_ = false;
  int width_ = 0;
  std::shared_ptr<const Theme> theme_;
  std::size_t cursor_ = 0;
};

enum class FormState { Normal, Completed, Aborted };

class Form : public Model {
 public:
  explicit Form(std::vector<Group> groups);

  // Applied to the form, every group and every field.
  Form& WithTheme(const Theme& theme);
  Form& WithKeyMap(const KeyMap& keys);
  Form& WithWidth(int width);
  Form& WithShowHelp(bool show);
  // Commands returned when the form completes or is aborted (none by default; RunInline uses
  // Quit). A host model can also check State() after each Update.
  Form& WithSubmitCmd(Cmd cmd);
  Form& WithCancelCmd(Cmd cmd);

  Cmd Init() override;
  Cmd Update(const Msg& msg) override;
  std::string View() override;

  FormState State() const { return state_; }
  // Moves as enter and shift+tab do (enter validates the field first).
  Cmd NextField();
  Cmd PrevField();

  std::size_t GroupIndex() const { return group_; }
  // The field with the cursor, or null.
  Field* Focused();
  std::vector<Group>& Groups() { return groups_; }
  const KeyMap& Keys() const { return *keys_; }

 private:
  friend tallybrook::base::Result<void> RunInline(Form& form, int inFd, int outFd);

  void start();
  void markLast();
  void focusAt(std::size_t group, std::size_t field);
  void blurCurrent();
  Cmd submit();
  std::size_t nextVisible(std::size_t from) const;  // after from; npos when none
  std::size_t prevVisible(std::size_t from) const;  // before from; npos when none

  std::vector<Group> groups_;
  std::shared_ptr<const Theme> theme_;
  std::shared_ptr<const KeyMap> keys_;
  std::size_t group_ = 0;
  FormState state_ = FormState::Normal;
  bool started_ = false;
  bool showHelp_ = true;
  int width_ = 0;
  bool widthSet_ = false;
  Cmd onSubmit_;
  Cmd onCancel_;
};

// Runs the form in place on a terminal until it is completed (ok) or aborted (ErrUserAborted).
// The last frame stays on the screen.
tallybrook::base::Result<void> RunInline(Form& form, int inFd, int outFd);

}  // namespace term
