#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "term/confirm.h"
#include "term/field.h"
#include "term/formkeys.h"
#include "term/formtheme.h"
#include "term/input.h"
#include "term/note.h"
#include "term/program.h"
#include "term/select.h"

// Forms: pages (groups) of fields — text inputs, single-choice lists, notes and yes/no
// questions — with validation, themes and key maps. A Form is a Model, so it runs inside an
// application or on its own, inline, with RunInline.
namespace term {

// The error of a form the user left with the quit binding (or a question answered No).
extern const tallybrook::base::ErrorKind ErrUserAbortedKind;
tallybrook::base::Error ErrUserAborted();
bool IsUserAborted(const tallybrook::base::Error& err);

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
  void markEnds();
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
