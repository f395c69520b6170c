/*
 * Shows a single-choice list that a user moves through with keys, optionally narrowed by a typed
 * filter, and writes the chosen option back through commit. setLabels keeps a case-folded,
 * unstyled copy of each label that refilter matches the filter text against. ListCursor holds the
 * chosen position, the matching positions and the scroll offset. Each move first sets its height
 * to optionRows so scrolling matches what View draws. Any change of the chosen option ends in
 * commit, so the bound value follows the cursor.
 */
#include "term/select.h"

#include <algorithm>

#include "term/formtext.h"
#include "term/text.h"

namespace term {

using formtext::joinLines;
using formtext::wrapTo;

namespace {
// Option rows shown when no height is set and the list is longer than this.
constexpr int kDefaultRows = 10;
}

SelectBase::SelectBase() { filter_.prompt = "/ "; }

void SelectBase::setLabels(std::vector<std::string> labels) {
  labels_ = std::move(labels);
  plain_.clear();
  plain_.reserve(labels_.size());
  for (const auto& l : labels_) plain_.push_back(FoldCase(StripANSI(l)));
  list_.SetCount(labels_.size());
  refilter();
}

void SelectBase::select(std::size_t index) {
  if (labels_.empty()) return;
  // The height is set before selecting so the scroll offset brings the option into the rows View
  // draws.
  list_.SetHeight(optionRows());
  list_.Select(index);
  commit();
}

void SelectBase::refilter() {
  // Outside filtering the query is empty, which matches every option, so leaving the filter shows
  // the whole list again.
  std::string q = filtering_ ? FoldCase(filter_.Value()) : std::string();
  list_.SetHeight(optionRows());
  bool moved = list_.Filter(
      [&](std::size_t i) { return q.empty() || plain_[i].find(q) != std::string::npos; });
  // Filter reports whether hiding options moved the cursor; only then does the bound value need
  // rewriting.
  if (moved) commit();
}

int SelectBase::optionRows() const {
  // With no height set: 3 labels give 3 rows and 25 labels give 10; an empty list still reserves
  // 1.
  if (height_ <= 0) {
    return std::max(1, std::min(kDefaultRows, static_cast<int>(labels_.size())));
  }
  int rows = height_;
  if (!title_.empty()) --rows;
  // The filter input takes the description's line, so one row is lost when either is shown; height
  // 5 with a title and a description leaves 3 rows.
  if (!description_.empty() || filtering_) --rows;
  return std::max(1, rows);
}

void SelectBase::moveCursor(long delta) {
  if (list_.Visible().empty()) return;
  list_.SetHeight(optionRows());
  list_.Move(delta);
  commit();
}

bool SelectBase::Captures(const KeyMsg& key) const {
  // While filtering, any key that types text goes to the filter, even one bound to a move.
  return filtering_ && (keys().select.clearFilter.Matches(key) || !key.text.empty());
}

void SelectBase::Blur() {
  // Leaving the field drops the filter and shows every option again.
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
  // The filter input always uses the focused text-input styles, whether or not the field has
  // focus.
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
    // With nothing matching, confirming is ignored so the field never moves on with an option that
    // is hidden.
    if (go.Matches(key) && silent) {
      if (list_.Visible().empty()) return FieldAction::None;
      filtering_ = false;
      filter_.Reset();
      filter_.Blur();
      refilter();
      // Clearing the filter may leave the cursor unmoved, so the choice is written explicitly
      // before moving on.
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
  // Inline lists also step with left/right and h/l, since their options sit on one line.
  bool back = k.up.Matches(key) || (inline_ && (key.name == "left" || key.name == "h"));
  bool forward = k.down.Matches(key) || (inline_ && (key.name == "right" || key.name == "l"));
  if (back) {
    moveCursor(-1);
  } else if (forward) {
    moveCursor(1);
  } else if (k.top.Matches(key)) {
    // Moving by the count of visible options aims at the first (or, below, the last) option.
    moveCursor(-static_cast<long>(list_.Visible().size()));
  } else if (k.bottom.Matches(key)) {
    moveCursor(static_cast<long>(list_.Visible().size()));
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
  // The choice is written before checking, so a cursor that was never moved still sets the bound
  // value.
  if (!labels_.empty()) commit();
  err_ = checkValue();
  return err_.empty();
}

std::vector<const Binding*> SelectBase::Help() const {
  const SelectKeyMap& k = keys().select;
  const Binding* go = &nextOrSubmit(k.next, k.submit);
  if (filtering_) return {&k.up, &k.down, go, &k.clearFilter};
  if (inline_) return {go, prevUnlessFirst(k.prev)};
  return {&k.up, &k.down, &k.filter, go, prevUnlessFirst(k.prev)};
}

std::string SelectBase::inlineView(int inner) {
  const FieldStyles& st = styles();
  std::string line;
  bool hasPrev = list_.Row() > 0;
  bool hasNext = list_.Row() + 1 < list_.Visible().size();
  std::string prev = st.prevIndicator.Render();
  std::string next = st.nextIndicator.Render();
  // Without a previous option the indicator is replaced by spaces of its width, so the label does
  // not shift sideways.
  line += hasPrev ? prev : std::string(static_cast<std::size_t>(Width(prev)), ' ');
  if (!labels_.empty()) line += st.option.Render(labels_[Selected()]);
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
  const std::vector<std::size_t>& visible = list_.Visible();
  std::size_t rows = static_cast<std::size_t>(optionRows());
  if (visible.empty()) {
    lines.push_back(gap + st.description.Render(labels_.empty() ? "No options" : "No matches"));
  }
  // Only the rows from the scroll offset that fit in optionRows are drawn; the chosen option gets
  // the selector, the rest an equal-width gap.
  for (std::size_t r = list_.Offset(); r < visible.size() && r < list_.Offset() + rows; ++r) {
    std::size_t i = visible[r];
    std::string row = (i == Selected() ? selector : gap) + st.option.Render(labels_[i]);
    if (inner > 0) row = Truncate(row, inner);
    lines.push_back(row);
  }
  std::string err = errorLine(inner);
  if (!err.empty()) lines.push_back(err);
  return frame(st.base, joinLines(lines));
}

}  // namespace term
