/*
 * Keeps visible_ as an ascending list of item positions so Row can find the cursor by binary
 * search; every move goes through Select, which clamps the item to the list and then has Clamp
 * scroll offset_ just enough to keep the cursor's row in the window.
 */
#include "term/listcursor.h"

#include <algorithm>

namespace term {

void ListCursor::SetCount(std::size_t n) {
  count_ = n;
  if (cursor_ >= n) cursor_ = 0;
  offset_ = 0;
  ShowAll();
}

void ListCursor::ShowAll() {
  visible_.resize(count_);
  for (std::size_t i = 0; i < count_; ++i) visible_[i] = i;
}

bool ListCursor::Filter(const std::function<bool(std::size_t)>& keep) {
  visible_.clear();
  for (std::size_t i = 0; i < count_; ++i) {
    if (keep(i)) visible_.push_back(i);
  }
  bool moved = false;
  // Both searches rely on visible_ being ascending, which the loop above keeps; when nothing is
  // visible the cursor stays put and Row reports 0.
  if (!visible_.empty() && !std::binary_search(visible_.begin(), visible_.end(), cursor_)) {
    cursor_ = visible_.front();
    moved = true;
  }
  Clamp();
  return moved;
}

void ListCursor::SetHeight(int rows) { height_ = std::max(1, rows); }

void ListCursor::Select(std::size_t item) {
  if (count_ == 0) return;
  cursor_ = std::min(item, count_ - 1);
  Clamp();
}

void ListCursor::Move(long rows) {
  if (visible_.empty()) return;
  long r = static_cast<long>(Row()) + rows;
  r = std::clamp(r, 0L, static_cast<long>(visible_.size()) - 1);
  Select(visible_[static_cast<std::size_t>(r)]);
}

std::size_t ListCursor::Row() const {
  auto it = std::lower_bound(visible_.begin(), visible_.end(), cursor_);
  return it == visible_.end() || *it != cursor_ ? 0
                                                : static_cast<std::size_t>(it - visible_.begin());
}

void ListCursor::Clamp() {
  std::size_t rows = static_cast<std::size_t>(height_);
  std::size_t r = Row();
  if (r < offset_) offset_ = r;
  // Example: height 5, row 7, offset 0 gives offset 7 + 1 - 5 = 3, showing rows 3 to 7.
  if (r >= offset_ + rows) offset_ = r + 1 - rows;
  // With 12 visible items and 5 rows the offset stops at 7, so no empty rows follow the last item.
  std::size_t maxOffset = visible_.size() > rows ? visible_.size() - rows : 0;
  offset_ = std::min(offset_, maxOffset);
}

std::size_t ListCursor::WindowEnd() const {
  return std::min(visible_.size(), offset_ + static_cast<std::size_t>(height_));
}

}  // namespace term
