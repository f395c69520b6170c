#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace term {

// A cursor over a list shown in a window of rows: which items are visible (all of them, or
// those a filter kept), the item under the cursor, and the first visible row on screen. Moves
// stay among the visible items and scroll just enough to keep the cursor on screen. It holds
// positions only, so any list (options of a select, rows of a table) can use it.
class ListCursor {
 public:
  // n items, all visible, the window back at the top. The cursor stays on its item when that
  // is still in range, else goes to the first.
  void SetCount(std::size_t n);
  // Keeps the items for which keep is true, in order. When the cursor's item is no longer
  // visible and some are, it goes to the first visible one; true when it moved.
  bool Filter(const std::function<bool(std::size_t)>& keep);
  void ShowAll();

  // Rows in the window (at least 1). Takes effect at the next move or Clamp.
  void SetHeight(int rows);

  // Puts the cursor on an item (clamped to the list) and scrolls to it.
  void Select(std::size_t item);
  // Moves by rows among the visible items, stopping at either end; nothing when none is visible.
  void Move(long rows);
  void Up() { Move(-1); }
  void Down() { Move(1); }
  void Home() { Move(-static_cast<long>(visible_.size())); }
  void End() { Move(static_cast<long>(visible_.size())); }
  void PageUp() { Move(-height_); }
  void PageDown() { Move(height_); }
  // Scrolls so that the cursor is on screen and the window shows no empty rows past the end.
  void Clamp();

  std::size_t Count() const { return count_; }
  // Visible items, as positions in the list, in order.
  const std::vector<std::size_t>& Visible() const { return visible_; }
  // The item under the cursor (0 for an empty list).
  std::size_t Cursor() const { return cursor_; }
  // The cursor's row among the visible items (0 when its item is not visible).
  std::size_t Row() const;
  // The first visible row in the window.
  std::size_t Offset() const { return offset_; }
  int Height() const { return height_; }
  // Rows [Offset(), WindowEnd()) of Visible() are on screen.
  std::size_t WindowEnd() const;

 private:
  std::size_t count_ = 0;
  std::vector<std::size_t> visible_;
  std::size_t cursor_ = 0;
  std::size_t offset_ = 0;
  int height_ = 1;
};

}  // namespace term
