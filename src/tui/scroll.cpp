/*
 * Shows a window of lines with a faint mark line under it when they overflow, and moves the
 * window's offset on scrolling keys. Both clamp the offset with maxOffset, so the last window ends
 * at the last line. KeepEnd instead keeps the last lines of a block under a single "more above"
 * line.
 */
#include "tui/scroll.h"

#include <algorithm>

#include "term/symbols.h"
#include "term/text.h"
#include "ui/palette.h"

namespace tallybrook::tui {

namespace {

// Lines of text the window shows when it needs the mark.
int shownWith(int room) { return std::max(1, room - 1); }

// The greatest offset that still lets the window reach the last line: 10 lines in room 4 show 3 at
// a time, so the offset runs from 0 to 7.
int maxOffset(int lines, int room) {
  return lines <= room ? 0 : std::max(0, lines - shownWith(room));
}

std::string join(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string ScrollWindow(const std::vector<std::string>& lines, int room, int offset) {
  const int n = static_cast<int>(lines.size());
  if (n <= room) return join(lines, 0, lines.size());
  offset = std::clamp(offset, 0, maxOffset(n, room));
  const int end = std::min(n, offset + shownWith(room));
  const term::SymbolSet& g = term::Symbols();
  std::string mark;
  if (end < n) {
    mark = g.down + " " + std::to_string(n - end) + " more" +
           (offset > 0 ? ", " + g.up + " above" : "");
  } else {
    mark = g.up + " more above";
  }
  mark += "  " + g.sep + "  " + g.up + "/" + g.down + " scroll";
  return join(lines, static_cast<size_t>(offset), static_cast<size_t>(end)) + "\n" +
         ui::Faint.Render(mark);
}

bool ScrollKey(const std::string& key, int lines, int room, int& offset) {
  if (lines <= room) return false;
  // A page moves one line less than is shown, keeping a line of overlap: room 6 shows 5 lines and
  // pages by 4. end overshoots on purpose and is clamped below.
  const int page = std::max(1, shownWith(room) - 1);
  int next = offset;
  if (key == "up" || key == "wheelup") {
    next -= key == "up" ? 1 : 3;
  } else if (key == "down" || key == "wheeldown") {
    next += key == "down" ? 1 : 3;
  } else if (key == "pgup") {
    next -= page;
  } else if (key == "pgdown") {
    next += page;
  } else if (key == "home") {
    next = 0;
  } else if (key == "end") {
    next = lines;
  } else {
    return false;
  }
  offset = std::clamp(next, 0, maxOffset(lines, room));
  return true;
}

std::string KeepEnd(const std::string& block, int room) {
  std::vector<std::string> lines = term::Lines(block);
  const int n = static_cast<int>(lines.size());
  // With fewer than two rows there is no room for both the mark and a line, so the block is
  // returned whole.
  if (n <= room || room < 2) return block;
  const term::SymbolSet& g = term::Symbols();
  return ui::Faint.Render(g.up + " more above") + "\n" +
         join(lines, static_cast<size_t>(n - (room - 1)), lines.size());
}

}  // namespace tallybrook::tui
