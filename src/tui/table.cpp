#include "tui/table.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "base/quote.h"
#include "core/overview.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/overview.h"
#include "tui/styles.h"
#include "ui/palette.h"

namespace tallybrook::tui {

namespace {

constexpr int kPage = 10;                // rows moved by pgup and pgdown
constexpr int kMinFlex = 8;              // a flexible column is never narrower
constexpr std::string_view kGap = "  ";  // between columns, and the blank marker
constexpr size_t npos = std::string::npos;
// How much of a filter that matches nothing its message repeats.
constexpr size_t kNamedBytes = 256;
constexpr int kNamedCells = 40;

// The row on a background of its own, which the cells' own styles do not end.
std::string selectionBar(const std::string& row) {
  const std::string marked = selectedStyle.Render("x");
  const size_t at = marked.find('x');
  const std::string open = marked.substr(0, at);
  if (open.empty()) return row;  // no colour: the marker and bold carry it
  static constexpr std::string_view kReset = "\x1b[0m";
  std::string out = open;
  size_t from = 0;
  for (size_t r = row.find(kReset); r != std::string::npos; r = row.find(kReset, from)) {
    out.append(row, from, r + kReset.size() - from);
    out += open;
    from = r + kReset.size();
  }
  out.append(row, from, std::string::npos);
  out += kReset;
  return out;
}

}  // namespace

Table::Table(std::string empty, std::vector<Column> cols)
    : cols_(std::move(cols)), empty_(std::move(empty)) {
  filter_.prompt = "/ ";
  filter_.placeholder = "type to filter";
  filter_.promptStyle = ui::Accent;
  filter_.cursorStyle = ui::Accent;
  filter_.placeholderStyle = ui::Faint;
  filter_.textStyle = term::Style().Foreground(ui::TextColor);
}

Table newTable(std::string empty, std::vector<Column> cols) {
  return Table(std::move(empty), std::move(cols));
}

void Table::setRows(std::vector<Row> rows) {
  std::string keep;
  const Row* current = selected();
  bool had = current != nullptr;
  if (had) keep = current->id;
  rows_ = std::move(rows);
  index();
  narrowable_ = false;  // the previous matches were rows of the old list
  applyFilter();
  if (had) {
    // Backwards, so that with repeated ids the last one wins.
    for (int i = static_cast<int>(visible_.size()) - 1; i >= 0; --i) {
      if (rows_[visible_[i]].id == keep) {
        cursor_ = i;
        break;
      }
    }
  }
  clamp();
}

void Table::index() {
  haystack_.clear();
  starts_.clear();
  starts_.reserve(rows_.size() + 1);
  size_t total = 0;
  for (const auto& r : rows_) total += r.search.size() + 1;
  haystack_.reserve(total);
  for (const auto& r : rows_) {
    starts_.push_back(haystack_.size());
    haystack_ += r.search;
    haystack_ += '\0';  // typed text holds no NUL, so no match spans two rows
  }
  starts_.push_back(haystack_.size());
}

void Table::applyFilter() {
  // Only the typed text is folded: the tabs build their search texts folded already.
  std::string needle = term::FoldCase(base::Trim(filter_.Value()));
  // A row that holds the longer text holds the shorter one inside it too, so while the query
  // only grows the matches are found among the previous ones.
  const bool narrowing = narrowable_ && !needle_.empty() && needle.find(needle_) != npos;
  needle_ = std::move(needle);
  narrowable_ = true;
  if (narrowing) {
    narrow();
  } else {
    scanAll();
  }
  clamp();
}

void Table::scanAll() {
  visible_.clear();  // keeps its capacity: no allocation while typing
  visible_.reserve(rows_.size());
  const int n = static_cast<int>(rows_.size());
  if (needle_.empty()) {
    for (int i = 0; i < n; ++i) visible_.push_back(i);
    return;
  }
  // One scan of all search texts at once: much cheaper than a search per row.
  const char* base = haystack_.data();
  size_t at = 0;
  int row = 0;
  while (at < haystack_.size()) {
    const void* hit = memmem(base + at, haystack_.size() - at, needle_.data(), needle_.size());
    if (hit == nullptr) break;
    size_t off = static_cast<size_t>(static_cast<const char*>(hit) - base);
    row = static_cast<int>(std::upper_bound(starts_.begin() + row, starts_.end(), off) -
                           starts_.begin()) -
          1;
    visible_.push_back(row);
    at = starts_[row + 1];
  }
}

void Table::narrow() {
  const char* base = haystack_.data();
  size_t kept = 0;
  for (const int row : visible_) {
    const size_t from = starts_[row];
    const size_t length = starts_[row + 1] - from - 1;  // without the row's NUL
    if (memmem(base + from, length, needle_.data(), needle_.size()) != nullptr) {
      visible_[kept++] = row;
    }
  }
  visible_.resize(kept);
}

void Table::clamp() {
  cursor_ = std::min(cursor_, static_cast<int>(visible_.size()) - 1);
  cursor_ = std::max(cursor_, 0);
}

const Row* Table::selected() const {
  if (visible_.empty()) return nullptr;
  return &rows_[visible_[cursor_]];
}

void Table::moveCursor(int delta) {
  cursor_ += delta;
  clamp();
}

void Table::closePrompt() {
  filtering_ = false;
  filter_.Blur();
}

TableKey Table::update(const term::KeyMsg& key) {
  const std::string& k = key.name;
  if (filtering_) {
    if (k == "esc") {
      closePrompt();
      filter_.Reset();
      applyFilter();
      return {true, nullptr};
    }
    if (k == "enter") {
      closePrompt();
      return {true, nullptr};
    }
    if (k == "up" || k == "down") {
      closePrompt();  // and move, below
    } else {
      if (filter_.Update(key)) applyFilter();
      return {true, nullptr};
    }
  }
  if (k == "/") {
    filtering_ = true;
    filter_.Focus();
    filter_.CursorEnd();
    return {true, nullptr};
  }
  if (k == "up") {
    moveCursor(-1);
  } else if (k == "down") {
    moveCursor(1);
  } else if (k == "home") {
    cursor_ = 0;
  } else if (k == "end") {
    cursor_ = static_cast<int>(visible_.size()) - 1;
    clamp();
  } else if (k == "pgup") {
    moveCursor(-kPage);
  } else if (k == "pgdown") {
    moveCursor(kPage);
  } else if (k == "esc" && !filter_.Value().empty()) {
    filter_.Reset();
    applyFilter();
  } else {
    return {};
  }
  return {true, nullptr};
}

std::vector<int> Table::widths(int total) const {
  int fixed = 0;
  int flexible = 0;
  for (const auto& c : cols_) {
    if (c.flex) {
      ++flexible;
    } else {
      fixed += c.width;
    }
  }
  int gaps = static_cast<int>(kGap.size()) * std::max(0, static_cast<int>(cols_.size()) - 1);
  int free = std::max(0, total - fixed - gaps);
  int share = std::max(kMinFlex, free / std::max(1, flexible));
  std::vector<int> out;
  out.reserve(cols_.size());
  for (const auto& c : cols_) out.push_back(c.flex ? share : c.width);
  return out;
}

void Table::scrollTo(int rowsOnScreen) {
  if (cursor_ < offset_) offset_ = cursor_;
  if (cursor_ >= offset_ + rowsOnScreen) offset_ = cursor_ - rowsOnScreen + 1;
  // After the list shrank (a filter, a reload), rows hidden above would leave blank lines
  // below while they could be shown.
  offset_ = std::min(offset_, std::max(0, static_cast<int>(visible_.size()) - rowsOnScreen));
}

std::string Table::titleLine(const std::vector<int>& w) const {
  std::string out(kGap);
  for (size_t i = 0; i < cols_.size(); ++i) {
    if (i > 0) out += kGap;
    out += headingStyle.Render(cell(base::ToUpper(cols_[i].title), w[i]));
  }
  return out;
}

void Table::appendRow(std::string& out, const std::vector<std::string>& cells, bool current,
                      const std::vector<int>& w, int width) const {
  std::string row =
      current ? ui::AccentBold.Render(term::Symbols().chevron + " ") : std::string(kGap);
  static const std::string none;
  for (size_t i = 0; i < cols_.size(); ++i) {
    if (i > 0) row += kGap;
    const std::string& text = i < cells.size() ? cells[i] : none;
    if (current && i == 0) {
      row += ui::Title.Render(cell(term::StripANSI(text), w[i]));
    } else {
      row += cell(text, w[i]);
    }
  }
  // Columns wider than a narrow screen are cut at its edge, never wrapped onto the next line.
  if (term::Width(row) > width) row = term::Truncate(row, width);
  out += current ? selectionBar(row) : row;
}

std::string Table::view(int width, int height) {
  const std::vector<int> w = widths(width - 2);
  std::string out = titleLine(w);
  if (term::Width(out) > width) out = term::Truncate(out, width);
  drawnTitle_ = term::StripANSI(out);
  drawnTop_ = 1;
  drawnCount_ = 0;
  out += '\n';
  int lines = height - 1;
  if (filtering_ || !filter_.Value().empty()) {
    int room = std::max(1, width - static_cast<int>(kGap.size()) - term::Width(filter_.prompt));
    if (filter_.width != room) {
      filter_.width = room;
      filter_.SetPosition(filter_.Position());  // scrolls the text to the new width
    }
    out += kGap;
    out += filter_.View();
    out += '\n';
    lines = height - 2;
    drawnTop_ = 2;
  }

  const int count = static_cast<int>(visible_.size());
  if (count == 0) {
    // A long paste is named by its start: the message stays one line.
    std::string_view typed(filter_.Value());
    size_t cut = std::min(typed.size(), kNamedBytes);
    while (cut < typed.size() && (static_cast<unsigned char>(typed[cut]) & 0xC0) == 0x80) --cut;
    const std::string& more = term::Symbols().ellipsis;
    const std::string named = term::Truncate(
        std::string(typed.substr(0, cut)) + (cut < typed.size() ? more : ""), kNamedCells, more);
    std::string msg = typed.empty() ? empty_
                                    : "Nothing matches " + term::Symbols().openQuote + named +
                                          term::Symbols().closeQuote + ". esc clears the filter.";
    out += '\n';
    out += kGap;
    out += ui::Muted.Render(msg);
    return out;
  }

  int onScreen = std::max(1, lines);
  const bool more = count > onScreen;
  if (more) onScreen = std::max(1, lines - 1);
  scrollTo(onScreen);
  const int end = std::min(count, offset_ + onScreen);
  drawnFrom_ = offset_;
  drawnCount_ = end - offset_;
  for (int i = offset_; i < end; ++i) {
    if (i > offset_) out += '\n';
    const size_t at = static_cast<size_t>(visible_[i]);
    const Row& row = rows_[at];
    if (row.cells.empty() && makeCells_) {
      appendRow(out, makeCells_(at), i == cursor_, w, width);
    } else {
      appendRow(out, row.cells, i == cursor_, w, width);
    }
  }
  if (more) {
    out += '\n';
    out += kGap;
    out += ui::Faint.Render(std::to_string(cursor_ + 1) + " of " + std::to_string(count));
  }
  return out;
}

int Table::rowAt(int line) const {
  const int i = line - drawnTop_;
  if (i < 0 || i >= drawnCount_) return -1;
  const int at = drawnFrom_ + i;
  return at < static_cast<int>(visible_.size()) ? at : -1;
}

void Table::select(int position) {
  cursor_ = position;
  clamp();
}

std::string Table::countText(const std::string& one, const std::string& many) const {
  const size_t total = rows_.size();
  std::string out = core::num(static_cast<int64_t>(total)) + " " + (total == 1 ? one : many);
  if (needle_.empty()) return out;
  return core::num(static_cast<int64_t>(visible_.size())) + " of " + out;
}

std::string searchText(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view p : parts) {
    if (!joined.empty()) joined += ' ';
    joined += p;
  }
  return term::FoldCase(joined);
}

std::string cell(std::string_view text, int width) {
  if (width <= 0) return {};
  if (term::Width(text) > width) return term::PadRight(term::Truncate(text, width), width);
  return term::PadRight(text, width);
}

}  // namespace tallybrook::tui
