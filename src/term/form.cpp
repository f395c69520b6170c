/*
 * Runs a paged form in which each Group holds fields and a cursor, and Form tracks the current
 * group and state. start() runs once, lazily from Init, Update, NextField, PrevField or View. It
 * focuses the first stop of the first visible group and marks the fields at the two ends. Update
 * routes window sizes and keys, NextField and PrevField move focus (validating on the way
 * forward), and submit checks every visible group before completing.
 */
#include "term/form.h"

#include <algorithm>
#include <any>

#include "term/formtext.h"
#include "term/text.h"

namespace term {

using formtext::wrapTo;

namespace base = tallybrook::base;

// Errors are matched by the address of this kind, so IsUserAborted holds for any error made by
// ErrUserAborted.
const base::ErrorKind ErrUserAbortedKind{"user aborted"};

base::Error ErrUserAborted() { return base::Error("user aborted", 0, &ErrUserAbortedKind); }

bool IsUserAborted(const base::Error& err) { return base::Is(err, ErrUserAbortedKind); }

namespace {

// Marks "no field stop" and "no group" in cursors and indices.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace

// ---- Group ---------------------------------------------------------------------------------

Group::Group(std::vector<FieldPtr> fields) : fields_(std::move(fields)) {
  // Null fields are dropped, and the cursor is npos when every field is skipped.
  fields_.erase(std::remove(fields_.begin(), fields_.end(), nullptr), fields_.end());
  cursor_ = firstStop();
}

Group& Group::Title(std::string title) {
  title_ = std::move(title);
  return *this;
}

Group& Group::Description(std::string description) {
  description_ = std::move(description);
  return *this;
}

Group& Group::WithHideFunc(std::function<bool()> hide) {
  hide_ = std::move(hide);
  return *this;
}

Group& Group::WithShowHelp(bool show) {
  showHelp_ = show;
  helpSet_ = true;
  return *this;
}

Group& Group::WithTheme(const Theme& theme) {
  applyTheme(std::make_shared<const Theme>(theme));
  return *this;
}

Group& Group::WithWidth(int width) {
  applyWidth(width);
  return *this;
}

// A group given its own theme keeps it through Form's constructor, but Form::WithTheme replaces
// it.
void Group::applyTheme(std::shared_ptr<const Theme> theme) {
  theme_ = theme;
  for (auto& f : fields_) f->SetTheme(theme);
}

void Group::applyKeyMap(std::shared_ptr<const KeyMap> keys) {
  for (auto& f : fields_) f->SetKeyMap(keys);
}

void Group::applyWidth(int width) {
  width_ = width;
  for (auto& f : fields_) f->SetWidth(width);
}

std::size_t Group::firstStop() const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!fields_[i]->Skip()) return i;
  }
  return npos;
}

std::size_t Group::lastStop() const {
  for (std::size_t i = fields_.size(); i > 0; --i) {
    if (!fields_[i - 1]->Skip()) return i - 1;
  }
  return npos;
}

std::string Group::view(const KeyMap& keys, bool help) {
  static const Theme fallback = BaseTheme();
  const Theme& t = theme_ ? *theme_ : fallback;
  std::vector<std::string> parts;
  if (!title_.empty()) parts.push_back(t.group.title.Render(wrapTo(title_, width_)));
  if (!description_.empty()) {
    parts.push_back(t.group.description.Render(wrapTo(description_, width_)));
  }
  // A fieldSpacing of 1 gives "\n\n", one blank line between fields; a negative value counts as 0.
  std::string gap(static_cast<std::size_t>(std::max(0, t.fieldSpacing)) + 1, '\n');
  std::string body;
  for (auto& f : fields_) {
    if (!body.empty()) body += gap;
    body += f->View();
  }
  parts.push_back(body);
  std::string out;
  for (const auto& p : parts) {
    // Empty parts are skipped, so a missing title leaves no blank line.
    if (p.empty()) continue;
    if (!out.empty()) out += '\n';
    out += p;
  }
  if (help && showHelp_) {
    std::vector<const Binding*> binds;
    // Field bindings are shown only while the cursor's field is really focused; quit is always
    // added.
    if (cursor_ < fields_.size() && fields_[cursor_]->Focused()) binds = fields_[cursor_]->Help();
    binds.push_back(&keys.quit);
    std::string line = HelpLine(t.help, binds);
    if (!line.empty()) out += "\n\n" + (width_ > 0 ? Truncate(line, width_) : line);
  }
  return t.group.base.Render(out);
}

// ---- Form ----------------------------------------------------------------------------------

Form::Form(std::vector<Group> groups)
    : groups_(std::move(groups)),
      theme_(std::make_shared<const Theme>(BaseTheme())),
      keys_(std::make_shared<const KeyMap>(DefaultKeyMap())) {
  // Each group gets the form's key map, but only groups without their own theme get the form's
  // theme.
  for (auto& g : groups_) {
    if (!g.theme_) g.applyTheme(theme_);
    g.applyKeyMap(keys_);
  }
}

Form& Form::WithTheme(const Theme& theme) {
  theme_ = std::make_shared<const Theme>(theme);
  for (auto& g : groups_) g.applyTheme(theme_);
  return *this;
}

Form& Form::WithKeyMap(const KeyMap& keys) {
  keys_ = std::make_shared<const KeyMap>(keys);
  for (auto& g : groups_) g.applyKeyMap(keys_);
  return *this;
}

Form& Form::WithWidth(int width) {
  width_ = width;
  // A width of 0 lets WindowSizeMsg set the width again.
  widthSet_ = width > 0;
  for (auto& g : groups_) g.applyWidth(width);
  return *this;
}

Form& Form::WithShowHelp(bool show) {
  showHelp_ = show;
  for (auto& g : groups_) g.showHelp_ = show;
  return *this;
}

Form& Form::WithSubmitCmd(Cmd cmd) {
  onSubmit_ = std::move(cmd);
  return *this;
}

Form& Form::WithCancelCmd(Cmd cmd) {
  onCancel_ = std::move(cmd);
  return *this;
}

std::size_t Form::nextVisible(std::size_t from) const {
  // from is exclusive; npos starts the search at group 0.
  for (std::size_t i = from == npos ? 0 : from + 1; i < groups_.size(); ++i) {
    if (!groups_[i].Hidden()) return i;
  }
  return npos;
}

std::size_t Form::prevVisible(std::size_t from) const {
  // from is exclusive here too, so passing groups_.size() finds the last visible group.
  for (std::size_t i = std::min(from, groups_.size()); i > 0; --i) {
    if (!groups_[i - 1].Hidden()) return i - 1;
  }
  return npos;
}

void Form::start() {
  if (started_) return;
  started_ = true;
  std::size_t g = nextVisible(npos);
  // With no visible group the form completes without showing anything.
  if (g == npos) {
    state_ = FormState::Completed;
    return;
  }
  // Every field is blurred first, so only the one focusAt picks is focused.
  for (auto& grp : groups_) {
    for (auto& f : grp.fields_) f->Blur();
  }
  focusAt(g, groups_[g].firstStop());
  markEnds();
}

void Form::markEnds() {
  // Hidden groups are worked out anew on each call, since their hide functions may change. Every
  // other field has both marks cleared.
  std::size_t firstGroup = nextVisible(npos);
  std::size_t lastGroup = prevVisible(groups_.size());
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    std::size_t first = gi == firstGroup ? groups_[gi].firstStop() : npos;
    std::size_t last = gi == lastGroup ? groups_[gi].lastStop() : npos;
    for (std::size_t i = 0; i < groups_[gi].fields_.size(); ++i) {
      groups_[gi].fields_[i]->SetFirst(i == first);
      groups_[gi].fields_[i]->SetLast(i == last);
    }
  }
}

Field* Form::Focused() {
  if (group_ >= groups_.size()) return nullptr;
  Group& g = groups_[group_];
  if (g.cursor_ >= g.fields_.size()) return nullptr;
  Field* f = g.fields_[g.cursor_].get();
  // Also null when the field was blurred, as after an abort or submit.
  return f->Focused() ? f : nullptr;
}

void Form::blurCurrent() {
  if (Field* f = Focused()) f->Blur();
}

void Form::focusAt(std::size_t group, std::size_t field) {
  blurCurrent();
  group_ = group;
  Group& g = groups_[group_];
  g.cursor_ = field;
  // A field index of npos leaves the group with nothing focused.
  if (field < g.fields_.size()) g.fields_[field]->Focus();
}

Cmd Form::Init() {
  start();
  return nullptr;
}

Cmd Form::Update(const Msg& msg) {
  start();
  if (state_ != FormState::Normal) return nullptr;
  if (const auto* size = std::any_cast<WindowSizeMsg>(&msg)) {
    if (!widthSet_) {
      width_ = size->width;
      for (auto& g : groups_) g.applyWidth(size->width);
    }
    return nullptr;
  }
  const auto* key = std::any_cast<KeyMsg>(&msg);
  if (key == nullptr) return nullptr;

  Field* f = Focused();
  // Quit aborts unless the focused field captures that key, as esc does in a filter.
  if (keys_->quit.Matches(*key) && !(f != nullptr && f->Captures(*key))) {
    blurCurrent();
    state_ = FormState::Aborted;
    return onCancel_;
  }
  if (f == nullptr) {
    // A page with nothing to stop at (notes only): enter goes on, shift+tab back.
    if (keys_->note.next.Matches(*key)) return NextField();
    if (keys_->note.prev.Matches(*key)) return PrevField();
    return nullptr;
  }
  switch (f->Update(*key)) {
    case FieldAction::Next:
      return NextField();
    case FieldAction::Prev:
      return PrevField();
    case FieldAction::None:
      break;
  }
  return nullptr;
}

Cmd Form::NextField() {
  start();
  if (state_ != FormState::Normal || group_ >= groups_.size()) return nullptr;
  Group& g = groups_[group_];
  Field* f = Focused();
  // The current field must pass before focus moves on.
  if (f != nullptr && !f->Validate()) return nullptr;

  // With nothing focused, the search starts past the end and goes straight to checking the page.
  std::size_t from = f != nullptr ? g.cursor_ + 1 : g.fields_.size();
  for (std::size_t i = from; i < g.fields_.size(); ++i) {
    if (!g.fields_[i]->Skip()) {
      focusAt(group_, i);
      return nullptr;
    }
  }
  // Leaving the page: every field on it must pass.
  for (std::size_t i = 0; i < g.fields_.size(); ++i) {
    if (!g.fields_[i]->Skip() && !g.fields_[i]->Validate()) {
      focusAt(group_, i);
      return nullptr;
    }
  }
  std::size_t next = nextVisible(group_);
  // Ends are marked again on leaving a page, since answers on it may have changed which groups are
  // hidden.
  markEnds();
  if (next != npos) {
    focusAt(next, groups_[next].firstStop());
    return nullptr;
  }
  return submit();
}

Cmd Form::PrevField() {
  start();
  if (state_ != FormState::Normal || group_ >= groups_.size()) return nullptr;
  Group& g = groups_[group_];
  // A cursor of npos is taken as 0, so the loop is skipped and focus goes to the previous group.
  std::size_t here = g.cursor_ < g.fields_.size() ? g.cursor_ : 0;
  for (std::size_t i = here; i > 0; --i) {
    if (!g.fields_[i - 1]->Skip()) {
      focusAt(group_, i - 1);
      return nullptr;
    }
  }
  // On the first visible group, going back does nothing.
  std::size_t prev = prevVisible(group_);
  if (prev != npos) {
    focusAt(prev, groups_[prev].lastStop());
    markEnds();
  }
  return nullptr;
}

Cmd Form::submit() {
  // Every visible group is checked again, including pages already passed, and the first failing
  // field takes focus.
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    if (groups_[gi].Hidden()) continue;
    auto& fields = groups_[gi].fields_;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i]->Skip() && !fields[i]->Validate()) {
        focusAt(gi, i);
        markEnds();
        return nullptr;
      }
    }
  }
  blurCurrent();
  state_ = FormState::Completed;
  return onSubmit_;
}

std::string Form::View() {
  start();
  if (group_ >= groups_.size()) return {};
  // A completed form whose last group turned hidden draws nothing.
  if (state_ == FormState::Completed && groups_[group_].Hidden()) return {};
  bool help = state_ == FormState::Normal && showHelp_;
  return theme_->form.Render(groups_[group_].view(*keys_, help));
}

// ---- Inline run ----------------------------------------------------------------------------

base::Result<void> RunInline(Form& form, int inFd, int outFd) {
  form.Init();
  // Init alone can complete a form with no visible group, and an already aborted form is not run.
  if (form.State() == FormState::Completed) return {};
  if (form.State() == FormState::Aborted) return ErrUserAborted();
  // The caller's commands are saved and Quit stands in for them, so submit and cancel end the
  // Program. They are restored before the result is looked at, even on error.
  Cmd submit = form.onSubmit_;
  Cmd cancel = form.onCancel_;
  form.WithSubmitCmd(Quit()).WithCancelCmd(Quit());
  ProgramOptions opts;
  opts.altScreen = false;
  opts.inFd = inFd;
  opts.outFd = outFd;
  Program program(form, opts);
  auto r = program.Run();
  form.WithSubmitCmd(std::move(submit)).WithCancelCmd(std::move(cancel));
  if (!r) return r.error();
  if (form.State() == FormState::Completed) return {};
  // A run that ends without completing counts as aborted.
  return ErrUserAborted();
}

}  // namespace term
