#include "term/form.h"

#include <algorithm>
#include <any>

#include "term/text.h"

namespace term {

namespace base = tallybrook::base;

const base::ErrorKind ErrUserAbortedKind{"user aborted"};

base::Error ErrUserAborted() { return base::Error("user aborted", 0, &ErrUserAbortedKind); }

bool IsUserAborted(const base::Error& err) { return base::Is(err, ErrUserAbortedKind); }

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::string joinLines(const std::vector<std::string>& parts) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!first) out += '\n';
    out += p;
    first = false;
  }
  return out;
}

std::string wrapTo(const std::string& s, int width) { return width > 0 ? Wrap(s, width) : s; }

std::string helpLine(const HelpStyles& st, const std::vector<const Binding*>& binds) {
  std::string out;
  for (const Binding* b : binds) {
    if (b == nullptr || !b->enabled || b->helpKey.empty()) continue;
    if (!out.empty()) out += st.separator.Render(st.separatorText);
    out += st.key.Render(b->helpKey);
    if (!b->helpDesc.empty()) out += " " + st.desc.Render(b->helpDesc);
  }
  return out;
}

}  // namespace

// ---- Key map -------------------------------------------------------------------------------

bool Binding::Matches(const KeyMsg& key) const {
  if (!enabled || key.paste) return false;
  return std::find(keys.begin(), keys.end(), key.name) != keys.end();
}

void Binding::SetKeys(std::vector<std::string> k, std::string hk, std::string hd) {
  keys = std::move(k);
  helpKey = std::move(hk);
  helpDesc = std::move(hd);
  enabled = true;
}

KeyMap DefaultKeyMap() {
  KeyMap k;
  k.quit = Binding({"ctrl+c"}, "ctrl+c", "quit");

  k.input.next = Binding({"enter", "tab"}, "enter", "next");
  k.input.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.input.submit = Binding({"enter"}, "enter", "submit");

  k.select.up = Binding({"up", "k", "ctrl+p"}, "↑", "up");
  k.select.down = Binding({"down", "j", "ctrl+n"}, "↓", "down");
  k.select.top = Binding({"home", "g"}, "g", "first");
  k.select.bottom = Binding({"end", "G"}, "G", "last");
  k.select.pageUp = Binding({"pgup"}, "pgup", "page up");
  k.select.pageDown = Binding({"pgdown"}, "pgdown", "page down");
  k.select.filter = Binding({"/"}, "/", "filter");
  k.select.clearFilter = Binding({"esc"}, "esc", "clear filter");
  k.select.next = Binding({"enter", "tab"}, "enter", "select");
  k.select.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.select.submit = Binding({"enter"}, "enter", "submit");

  k.confirm.toggle = Binding({"left", "right", "h", "l"}, "←/→", "toggle");
  k.confirm.accept = Binding({"y", "Y"}, "y", "yes");
  k.confirm.reject = Binding({"n", "N"}, "n", "no");
  k.confirm.next = Binding({"enter", "tab"}, "enter", "next");
  k.confirm.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.confirm.submit = Binding({"enter"}, "enter", "submit");

  k.note.next = Binding({"enter", "tab"}, "enter", "next");
  k.note.prev = Binding({"shift+tab"}, "shift+tab", "back");
  k.note.submit = Binding({"enter"}, "enter", "submit");
  return k;
}

// ---- Theme ---------------------------------------------------------------------------------

int Glyph::Width() const { return term::Width(Render()); }

Theme BaseTheme() {
  // Secondary text is grey rather than faint, so a theme that colours it gets that colour
  // alone.
  const Style grey = Style().Foreground(Color("#808080"));
  Theme t;
  FieldStyles f;
  f.base = Style().Border(BorderKind::Thick, false, false, false, true).PaddingLeft(1);
  f.card = f.base;
  f.title = Style().Bold();
  f.description = grey;
  f.errorIndicator = Glyph{Style(), " *"};
  f.errorMessage = Style();
  f.selectSelector = Glyph{Style(), "> "};
  f.option = Style();
  f.nextIndicator = Glyph{Style(), " →"};
  f.prevIndicator = Glyph{Style(), "← "};
  f.multiSelectSelector = Glyph{Style(), "> "};
  f.selectedOption = Style();
  f.selectedPrefix = Glyph{Style(), "[•] "};
  f.unselectedPrefix = Glyph{Style(), "[ ] "};
  f.unselectedOption = Style();
  f.focusedButton = Style().Padding(0, 2).MarginRight(1).Reverse();
  f.blurredButton = Style().Padding(0, 2).MarginRight(1);
  f.next = f.focusedButton;
  f.textInput.placeholder = grey;
  f.noteTitle = Style().Bold().MarginBottom(1);

  t.focused = f;
  t.blurred = f;
  t.blurred.base = f.base.Border(BorderKind::Hidden, false, false, false, true);
  t.blurred.card = t.blurred.base;
  t.blurred.nextIndicator = Glyph{};
  t.blurred.prevIndicator = Glyph{};

  t.group.title = f.title;
  t.group.description = f.description;
  t.help.desc = grey;
  t.help.separator = grey;
  return t;
}

// ---- Field ---------------------------------------------------------------------------------

const Theme& Field::theme() const {
  static const Theme fallback = BaseTheme();
  return theme_ ? *theme_ : fallback;
}

const KeyMap& Field::keys() const {
  static const KeyMap fallback = DefaultKeyMap();
  return keys_ ? *keys_ : fallback;
}

int Field::innerWidth(const Style& frame) const {
  if (width_ <= 0) return 0;
  return std::max(1, width_ - frame.GetHorizontalFrameSize());
}

std::string Field::header(int inner) const {
  const FieldStyles& st = styles();
  std::string title;
  if (!title_.empty()) {
    title = st.title.Render(wrapTo(title_, inner));
    if (!err_.empty()) title += st.errorIndicator.Render();
  }
  std::string desc;
  if (!description_.empty()) desc = st.description.Render(wrapTo(description_, inner));
  return joinLines({title, desc});
}

std::string Field::errorLine(int inner) const {
  if (err_.empty()) return {};
  return styles().errorMessage.Render(wrapTo(err_, inner));
}

std::string Field::frame(const Style& base, const std::string& body) const {
  return base.Render(body);
}

// ---- Input ---------------------------------------------------------------------------------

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
  if (!check) {
    check_ = nullptr;
    return self();
  }
  check_ = [check = std::move(check)](const std::string& v) -> base::Result<void> {
    std::string msg = check(v);
    if (msg.empty()) return {};
    return base::Error(std::move(msg));
  };
  return self();
}

std::shared_ptr<Input> Input::Value(std::string* value) {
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
  input_.width = inner > 0 ? std::max(1, inner - term::Width(input_.prompt)) : 0;
  input_.SetPosition(input_.Position());  // re-scroll for the new width
}

void Input::Focus() {
  Field::Focus();
  input_.Focus();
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

bool Input::Captures(const KeyMsg& key) const { return !key.text.empty(); }

FieldAction Input::Update(const KeyMsg& key) {
  const KeyMap& k = keys();
  if (nextOrSubmit(k.input.next, k.input.submit).Matches(key)) return FieldAction::Next;
  if (k.input.prev.Matches(key)) return FieldAction::Prev;
  if (input_.Update(key)) {
    *value_ = input_.Value();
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
  return err_.empty();
}

std::vector<const Binding*> Input::Help() const {
  const KeyMap& k = keys();
  return {&nextOrSubmit(k.input.next, k.input.submit), &k.input.prev};
}

std::string Input::View() {
  const FieldStyles& st = styles();
  int inner = innerWidth(st.base);
  return frame(st.base, joinLines({header(inner), input_.View(), errorLine(inner)}));
}

// ---- Select --------------------------------------------------------------------------------

namespace {
constexpr int kDefaultRows = 10;
}

SelectBase::SelectBase() { filter_.prompt = "/ "; }

void SelectBase::setLabels(std::vector<std::string> labels) {
  labels_ = std::move(labels);
  plain_.clear();
  plain_.reserve(labels_.size());
  for (const auto& l : labels_) plain_.push_back(FoldCase(StripANSI(l)));
  if (selected_ >= labels_.size()) selected_ = 0;
  offset_ = 0;
  refilter();
}

void SelectBase::select(std::size_t index) {
  if (labels_.empty()) return;
  selected_ = std::min(index, labels_.size() - 1);
  scroll();
  commit();
}

void SelectBase::refilter() {
  visible_.clear();
  std::string q = filtering_ ? FoldCase(filter_.Value()) : std::string();
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (q.empty() || plain_[i].find(q) != std::string::npos) visible_.push_back(i);
  }
  if (!visible_.empty() &&
      std::find(visible_.begin(), visible_.end(), selected_) == visible_.end()) {
    select(visible_.front());
  }
  scroll();
}

std::size_t SelectBase::cursorRow() const {
  auto it = std::find(visible_.begin(), visible_.end(), selected_);
  return it == visible_.end() ? 0 : static_cast<std::size_t>(it - visible_.begin());
}

int SelectBase::optionRows() const {
  if (height_ <= 0) {
    return std::max(1, std::min(kDefaultRows, static_cast<int>(labels_.size())));
  }
  int rows = height_;
  if (!title_.empty()) --rows;
  if (!description_.empty() || filtering_) --rows;
  return std::max(1, rows);
}

void SelectBase::scroll() {
  std::size_t rows = static_cast<std::size_t>(optionRows());
  std::size_t r = cursorRow();
  if (r < offset_) offset_ = r;
  if (r >= offset_ + rows) offset_ = r + 1 - rows;
  std::size_t maxOffset = visible_.size() > rows ? visible_.size() - rows : 0;
  offset_ = std::min(offset_, maxOffset);
}

void SelectBase::moveCursor(long delta) {
  if (visible_.empty()) return;
  long r = static_cast<long>(cursorRow()) + delta;
  r = std::clamp(r, 0L, static_cast<long>(visible_.size()) - 1);
  select(visible_[static_cast<std::size_t>(r)]);
}

bool SelectBase::Captures(const KeyMsg& key) const {
  return filtering_ && (keys().select.clearFilter.Matches(key) || !key.text.empty());
}

void SelectBase::Blur() {
  if (filtering_) {
    filtering_ = false;
    filter_.Reset();
    filter_.Blur();
    refilter();
  }
  Field::Blur();
}

void SelectBase::SetTheme(std::shared_ptr<const Theme> theme) {
  Field::SetTheme(std::move(theme));
  const TextInputStyles& st = this->theme().focused.textInput;
  filter_.cursorStyle = st.cursor;
  filter_.placeholderStyle = st.placeholder;
  filter_.promptStyle = st.prompt;
  filter_.textStyle = st.text;
}

FieldAction SelectBase::Update(const KeyMsg& key) {
  const SelectKeyMap& k = keys().select;
  const Binding& go = nextOrSubmit(k.next, k.submit);
  long page = std::max(1, optionRows());

  if (filtering_) {
    // While filtering, typed characters belong to the filter: only keys that type nothing
    // move the cursor.
    bool silent = key.text.empty();
    if (k.clearFilter.Matches(key)) {
      filtering_ = false;
      filter_.Reset();
      filter_.Blur();
      refilter();
      return FieldAction::None;
    }
    if (go.Matches(key) && silent) {
      if (visible_.empty()) return FieldAction::None;
      filtering_ = false;
      filter_.Reset();
      filter_.Blur();
      refilter();
      commit();
      return FieldAction::Next;
    }
    if (k.prev.Matches(key) && silent) return FieldAction::Prev;
    if (k.up.Matches(key) && silent) {
      moveCursor(-1);
    } else if (k.down.Matches(key) && silent) {
      moveCursor(1);
    } else if (k.pageUp.Matches(key) && silent) {
      moveCursor(-page);
    } else if (k.pageDown.Matches(key) && silent) {
      moveCursor(page);
    } else if (filter_.Update(key)) {
      refilter();
    }
    return FieldAction::None;
  }

  if (go.Matches(key)) {
    commit();
    return FieldAction::Next;
  }
  if (k.prev.Matches(key)) return FieldAction::Prev;
  bool back = k.up.Matches(key) || (inline_ && (key.name == "left" || key.name == "h"));
  bool forward = k.down.Matches(key) || (inline_ && (key.name == "right" || key.name == "l"));
  if (back) {
    moveCursor(-1);
  } else if (forward) {
    moveCursor(1);
  } else if (k.top.Matches(key)) {
    moveCursor(-static_cast<long>(visible_.size()));
  } else if (k.bottom.Matches(key)) {
    moveCursor(static_cast<long>(visible_.size()));
  } else if (k.pageUp.Matches(key)) {
    moveCursor(-page);
  } else if (k.pageDown.Matches(key)) {
    moveCursor(page);
  } else if (!inline_ && k.filter.Matches(key)) {
    filtering_ = true;
    filter_.Reset();
    filter_.Focus();
    refilter();
  }
  return FieldAction::None;
}

bool SelectBase::Validate() {
  if (!labels_.empty()) commit();
  err_ = checkValue();
  return err_.empty();
}

std::vector<const Binding*> SelectBase::Help() const {
  const SelectKeyMap& k = keys().select;
  const Binding* go = &nextOrSubmit(k.next, k.submit);
  if (filtering_) return {&k.up, &k.down, go, &k.clearFilter};
  if (inline_) return {go, &k.prev};
  return {&k.up, &k.down, &k.filter, go, &k.prev};
}

std::string SelectBase::inlineView(int inner) {
  const FieldStyles& st = styles();
  std::string line;
  bool hasPrev = cursorRow() > 0;
  bool hasNext = cursorRow() + 1 < visible_.size();
  std::string prev = st.prevIndicator.Render();
  std::string next = st.nextIndicator.Render();
  line += hasPrev ? prev : std::string(static_cast<std::size_t>(Width(prev)), ' ');
  if (!labels_.empty()) line += st.option.Render(labels_[selected_]);
  if (hasNext) line += next;
  if (inner > 0) line = Truncate(line, inner);
  return frame(st.base, joinLines({header(inner), line, errorLine(inner)}));
}

std::string SelectBase::View() {
  const FieldStyles& st = styles();
  int inner = innerWidth(st.base);
  if (inline_) return inlineView(inner);

  std::vector<std::string> lines;
  if (!title_.empty()) {
    std::string title = st.title.Render(wrapTo(title_, inner));
    if (!err_.empty()) title += st.errorIndicator.Render();
    lines.push_back(title);
  }
  if (filtering_) {
    lines.push_back(filter_.View());
  } else if (!description_.empty()) {
    lines.push_back(st.description.Render(wrapTo(description_, inner)));
  }

  std::string selector = st.selectSelector.Render();
  std::string gap(static_cast<std::size_t>(Width(selector)), ' ');
  std::size_t rows = static_cast<std::size_t>(optionRows());
  if (visible_.empty()) {
    lines.push_back(gap + st.description.Render(labels_.empty() ? "No options" : "No matches"));
  }
  for (std::size_t r = offset_; r < visible_.size() && r < offset_ + rows; ++r) {
    std::size_t i = visible_[r];
    std::string row = (i == selected_ ? selector : gap) + st.option.Render(labels_[i]);
    if (inner > 0) row = Truncate(row, inner);
    lines.push_back(row);
  }
  std::string err = errorLine(inner);
  if (!err.empty()) lines.push_back(err);
  return frame(st.base, joinLines(lines));
}

// ---- Note ----------------------------------------------------------------------------------

std::shared_ptr<Note> NewNote() { return std::make_shared<Note>(); }

std::shared_ptr<Note> Note::Title(std::string title) {
  title_ = std::move(title);
  return self();
}

std::shared_ptr<Note> Note::Description(std::string description) {
  description_ = std::move(description);
  return self();
}

std::shared_ptr<Note> Note::Next(std::string label) {
  button_ = std::move(label);
  return self();
}

FieldAction Note::Update(const KeyMsg& key) {
  const NoteKeyMap& k = keys().note;
  if (nextOrSubmit(k.next, k.submit).Matches(key)) return FieldAction::Next;
  if (k.prev.Matches(key)) return FieldAction::Prev;
  return FieldAction::None;
}

std::vector<const Binding*> Note::Help() const {
  if (button_.empty()) return {};
  const NoteKeyMap& k = keys().note;
  return {&nextOrSubmit(k.next, k.submit), &k.prev};
}

std::string Note::View() {
  const FieldStyles& st = styles();
  int inner = innerWidth(st.card);
  std::string title = title_.empty() ? std::string() : st.noteTitle.Render(wrapTo(title_, inner));
  std::string desc =
      description_.empty() ? std::string() : st.description.Render(wrapTo(description_, inner));
  std::string button = button_.empty() ? std::string() : st.next.Render(button_);
  return frame(st.card, joinLines({title, desc, button}));
}

// ---- Confirm -------------------------------------------------------------------------------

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

// ---- Group ---------------------------------------------------------------------------------

Group::Group(std::vector<FieldPtr> fields) : fields_(std::move(fields)) {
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
  std::string gap(static_cast<std::size_t>(std::max(0, t.fieldSpacing)) + 1, '\n');
  std::string body;
  for (auto& f : fields_) {
    if (!body.empty()) body += gap;
    body += f->View();
  }
  parts.push_back(body);
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += '\n';
    out += p;
  }
  if (help && showHelp_) {
    std::vector<const Binding*> binds;
    if (cursor_ < fields_.size() && fields_[cursor_]->Focused()) binds = fields_[cursor_]->Help();
    binds.push_back(&keys.quit);
    std::string line = helpLine(t.help, binds);
    if (!line.empty()) out += "\n\n" + (width_ > 0 ? Truncate(line, width_) : line);
  }
  return t.group.base.Render(out);
}

// ---- Form ----------------------------------------------------------------------------------

Form::Form(std::vector<Group> groups)
    : groups_(std::move(groups)),
      theme_(std::make_shared<const Theme>(BaseTheme())),
      keys_(std::make_shared<const KeyMap>(DefaultKeyMap())) {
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
  for (std::size_t i = from == npos ? 0 : from + 1; i < groups_.size(); ++i) {
    if (!groups_[i].Hidden()) return i;
  }
  return npos;
}

std::size_t Form::prevVisible(std::size_t from) const {
  for (std::size_t i = std::min(from, groups_.size()); i > 0; --i) {
    if (!groups_[i - 1].Hidden()) return i - 1;
  }
  return npos;
}

void Form::start() {
  if (started_) return;
  started_ = true;
  std::size_t g = nextVisible(npos);
  if (g == npos) {
    state_ = FormState::Completed;
    return;
  }
  for (auto& grp : groups_) {
    for (auto& f : grp.fields_) f->Blur();
  }
  focusAt(g, groups_[g].firstStop());
  markLast();
}

void Form::markLast() {
  std::size_t lastGroup = prevVisible(groups_.size());
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    std::size_t stop = gi == lastGroup ? groups_[gi].lastStop() : npos;
    for (std::size_t i = 0; i < groups_[gi].fields_.size(); ++i) {
      groups_[gi].fields_[i]->SetLast(i == stop);
    }
  }
}

Field* Form::Focused() {
  if (group_ >= groups_.size()) return nullptr;
  Group& g = groups_[group_];
  if (g.cursor_ >= g.fields_.size()) return nullptr;
  Field* f = g.fields_[g.cursor_].get();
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
  if (f != nullptr && !f->Validate()) return nullptr;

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
  markLast();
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
  std::size_t here = g.cursor_ < g.fields_.size() ? g.cursor_ : 0;
  for (std::size_t i = here; i > 0; --i) {
    if (!g.fields_[i - 1]->Skip()) {
      focusAt(group_, i - 1);
      return nullptr;
    }
  }
  std::size_t prev = prevVisible(group_);
  if (prev != npos) {
    focusAt(prev, groups_[prev].lastStop());
    markLast();
  }
  return nullptr;
}

Cmd Form::submit() {
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    if (groups_[gi].Hidden()) continue;
    auto& fields = groups_[gi].fields_;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i]->Skip() && !fields[i]->Validate()) {
        focusAt(gi, i);
        markLast();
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
  if (state_ == FormState::Completed && groups_[group_].Hidden()) return {};
  bool help = state_ == FormState::Normal && showHelp_;
  return theme_->form.Render(groups_[group_].view(*keys_, help));
}

// ---- Inline run ----------------------------------------------------------------------------

base::Result<void> RunInline(Form& form, int inFd, int outFd) {
  form.Init();
  if (form.State() == FormState::Completed) return {};
  if (form.State() == FormState::Aborted) return ErrUserAborted();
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
  return ErrUserAborted();
}

}  // namespace term
