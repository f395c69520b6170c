#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "term/keys.h"
#include "term/program.h"
#include "term/textinput.h"

// The list of every tab: rows with a cursor, fixed and flexible columns, scrolling with a
// position line, and a filter prompt opened with "/".
namespace tallybrook::tui {

struct Column {
  std::string title;  // shown upper-cased; may be empty
  int width = 0;      // cells of a fixed column
  bool flex = false;  // shares what the fixed columns leave
};

struct Row {
  std::string id;                  // identity across reloads
  std::vector<std::string> cells;  // one per column, may be styled; missing ones are empty
                                   // (or made when drawn, see Table::setCellMaker)
  std::string search;              // what the filter looks in, folded with term::FoldCase
};

// What the table did with a key: a key it did not handle is the tab's.
struct TableKey {
  bool handled = false;
  term::Cmd cmd;
};

class Table {
 public:
  Table(std::string empty, std::vector<Column> cols);

  // Replaces the rows; the cursor stays on the row with the same id while it is visible,
  // and the filter stays applied.
  void setRows(std::vector<Row> rows);
  // Recomputes the visible rows from the filter text and clamps the cursor.
  void applyFilter();
  // Makes the cells of a row given without cells when it is drawn (at is its position in
  // rows()). A list of many thousand rows then costs cells only for the rows on screen, and
  // cells that depend on the tab's state (a revealed key) need no rebuild of the rows.
  using CellMaker = std::function<std::vector<std::string>(size_t at)>;
  void setCellMaker(CellMaker make) { makeCells_ = std::move(make); }
  // The filter prompt has the keyboard: the tab should report it as its own capturing.
  bool capturing() const { return filtering_; }
  TableKey update(const term::KeyMsg& key);
  // Title line, filter line when needed, the rows that fit and the position line. Not const:
  // drawing is what scrolls.
  std::string view(int width, int height);
  // Width of each column for a total width (the table's own width less the cursor marker).
  std::vector<int> widths(int total) const;
  // The row under the cursor; null when no row is visible.
  const Row* selected() const;
  void clamp();

  const std::vector<Row>& rows() const { return rows_; }
  // Positions in rows() of the rows that pass the filter, in row order.
  const std::vector<int>& visible() const { return visible_; }
  int cursor() const { return cursor_; }
  // For the mouse: the title line as last drawn (without styling), and the position among
  // visible() of the row drawn on a line of the table's last view (0 is the title line); -1
  // for a line without a row.
  const std::string& drawnTitle() const { return drawnTitle_; }
  int rowAt(int line) const;
  // Puts the cursor on the visible row at that position.
  void select(int position);
  // The filter as typed.
  const std::string& filterText() const { return filter_.Value(); }
  // How many rows there are: "12 licenses" ("1 license"), and with a filter applied how many
  // of them it shows: "3 of 12 licenses".
  std::string countText(const std::string& one, const std::string& many) const;

 private:
  void index();
  // The rows whose search text holds the needle: among all rows, or among those visible now.
  void scanAll();
  void narrow();
  void moveCursor(int delta);
  void scrollTo(int rowsOnScreen);
  void closePrompt();
  std::string titleLine(const std::vector<int>& w) const;
  void appendRow(std::string& out, const std::vector<std::string>& cells, bool current,
                 const std::vector<int>& w, int width) const;

  std::vector<Column> cols_;
  std::vector<Row> rows_;
  std::vector<int> visible_;
  int cursor_ = 0;
  int offset_ = 0;
  term::TextInput filter_;
  bool filtering_ = false;
  std::string empty_;
  std::string needle_;  // the applied filter: trimmed and case-folded
  // visible_ holds the matches of needle_ among the current rows, so a longer query may be
  // looked for among them alone.
  bool narrowable_ = false;
  // Every row's search text, each followed by a NUL, and where each starts (one more entry
  // than rows: the end).
  std::string haystack_;
  std::vector<size_t> starts_;
  CellMaker makeCells_;
  std::string drawnTitle_;
  int drawnTop_ = 0;    // line of the first row drawn
  int drawnFrom_ = 0;   // its position among the visible rows
  int drawnCount_ = 0;  // rows drawn
};

Table newTable(std::string empty, std::vector<Column> cols);

// A row's search text: the parts joined by blanks and case-folded the way the filter folds
// what is typed, so that a name typed in any case finds its row.
std::string searchText(std::initializer_list<std::string_view> parts);

// The text cut to width cells with a trailing "…" when it is wider (styling kept), then
// padded with spaces to exactly width cells.
std::string cell(std::string_view text, int width);

}  // namespace tallybrook::tui
