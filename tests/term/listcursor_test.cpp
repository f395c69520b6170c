#include "term/listcursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace term {
namespace {

// Applies moves named as the keys that make them ("down", "pgup", "select:7", ...).
void apply(ListCursor& c, const std::string& moves) {
  std::istringstream in(moves);
  std::string m;
  while (in >> m) {
    if (m == "up")
      c.Up();
    else if (m == "down")
      c.Down();
    else if (m == "home")
      c.Home();
    else if (m == "end")
      c.End();
    else if (m == "pgup")
      c.PageUp();
    else if (m == "pgdown")
      c.PageDown();
    else if (m.rfind("select:", 0) == 0)
      c.Select(std::stoul(m.substr(7)));
    else if (m.rfind("move:", 0) == 0)
      c.Move(std::stol(m.substr(5)));
    else
      ADD_FAILURE() << "unknown move " << m;
  }
}

TEST(ListCursor, MovesAndScrollsToKeepTheCursorInTheWindow) {
  struct Case {
    const char* name;
    std::size_t count;
    int height;
    std::set<std::size_t> kept;  // the filter's matches; empty keeps all
    std::string moves;
    std::size_t cursor, row, offset;
  };
  const std::vector<Case> cases = {
      {"starts at the top", 10, 3, {}, "", 0, 0, 0},
      {"up at the top stays", 10, 3, {}, "up up", 0, 0, 0},
      {"down within the window", 10, 3, {}, "down down", 2, 2, 0},
      {"down past the window scrolls one", 10, 3, {}, "down down down", 3, 3, 1},
      {"up past the window scrolls back", 10, 3, {}, "end up up up", 6, 6, 6},
      {"end shows the last rows", 10, 3, {}, "end", 9, 9, 7},
      {"down at the end stays", 10, 3, {}, "end down", 9, 9, 7},
      {"home from the end", 10, 3, {}, "end home", 0, 0, 0},
      {"page down moves a window", 10, 3, {}, "pgdown", 3, 3, 1},
      {"page down stops at the end", 10, 3, {}, "pgdown pgdown pgdown pgdown", 9, 9, 7},
      {"page up stops at the top", 10, 3, {}, "end pgup pgup pgup pgup", 0, 0, 0},
      {"select scrolls to the item", 10, 3, {}, "select:5", 5, 5, 3},
      {"select is clamped to the list", 10, 3, {}, "select:99", 9, 9, 7},
      {"a window taller than the list", 4, 10, {}, "end", 3, 3, 0},
      {"empty list", 0, 3, {}, "down end pgdown select:2", 0, 0, 0},
      {"moves only among kept items", 10, 2, {1, 4, 5, 8}, "down", 4, 1, 0},
      {"kept items scroll by rows", 10, 2, {1, 4, 5, 8}, "down down", 5, 2, 1},
      {"end among kept items", 10, 2, {1, 4, 5, 8}, "end", 8, 3, 2},
      {"a large move is clamped", 10, 2, {1, 4, 5, 8}, "move:-50", 1, 0, 0},
      {"nothing kept: moves do nothing", 10, 3, {99}, "down end", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListCursor cur;
    cur.SetHeight(c.height);
    cur.SetCount(c.count);
    if (!c.kept.empty()) cur.Filter([&](std::size_t i) { return c.kept.count(i) > 0; });
    apply(cur, c.moves);
    EXPECT_EQ(cur.Cursor(), c.cursor);
    EXPECT_EQ(cur.Row(), c.row);
    EXPECT_EQ(cur.Offset(), c.offset);
    EXPECT_LE(cur.WindowEnd() - cur.Offset(), static_cast<std::size_t>(std::max(1, c.height)));
  }
}

TEST(ListCursor, FilterKeepsTheCursorOnItsItemOrMovesItToTheFirstMatch) {
  ListCursor cur;
  cur.SetHeight(3);
  cur.SetCount(10);
  cur.Select(6);
  EXPECT_EQ(cur.Offset(), 4u);

  // Still visible: the cursor stays, the window shrinks to what is left.
  EXPECT_FALSE(cur.Filter([](std::size_t i) { return i >= 5; }));
  EXPECT_EQ(cur.Cursor(), 6u);
  EXPECT_EQ(cur.Visible(), (std::vector<std::size_t>{5, 6, 7, 8, 9}));
  EXPECT_EQ(cur.Row(), 1u);
  EXPECT_EQ(cur.Offset(), 1u);

  // Filtered out: the cursor goes to the first match.
  EXPECT_TRUE(cur.Filter([](std::size_t i) { return i % 4 == 0; }));
  EXPECT_EQ(cur.Cursor(), 0u);
  EXPECT_EQ(cur.Offset(), 0u);

  // No match: the cursor keeps its item, and moves do nothing until matches come back.
  cur.Select(8);
  EXPECT_FALSE(cur.Filter([](std::size_t) { return false; }));
  EXPECT_TRUE(cur.Visible().empty());
  cur.Down();
  EXPECT_EQ(cur.Cursor(), 8u);
  cur.ShowAll();
  cur.Clamp();
  EXPECT_EQ(cur.Cursor(), 8u);
  EXPECT_EQ(cur.Row(), 8u);
  EXPECT_EQ(cur.Offset(), 6u);
}

TEST(ListCursor, ShrinkingTheListOrTheWindowKeepsTheCursorInRange) {
  ListCursor cur;
  cur.SetHeight(4);
  cur.SetCount(20);
  cur.Select(12);
  cur.SetCount(30);  // the item is still there
  EXPECT_EQ(cur.Cursor(), 12u);
  cur.SetCount(5);  // it is gone: back to the first
  EXPECT_EQ(cur.Cursor(), 0u);

  cur.SetCount(20);
  cur.Select(10);
  EXPECT_EQ(cur.Offset(), 7u);
  cur.SetHeight(2);  // a smaller window: the cursor stays on screen after Clamp
  cur.Clamp();
  EXPECT_EQ(cur.Offset(), 9u);
  cur.SetHeight(0);  // at least one row
  EXPECT_EQ(cur.Height(), 1);
}

}  // namespace
}  // namespace term
