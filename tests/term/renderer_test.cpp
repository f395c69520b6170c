#include "term/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term {
namespace {

// Just enough of a terminal to replay what the renderer writes: cursor moves, CR/LF with
// scrolling, erase in line and display, the alternate screen, and xterm's pending wrap (a
// character in the last column leaves the cursor on that column until the next character).
// Each byte >= 0x80 that starts a UTF-8 character takes one cell; tests use ASCII on screen.
class Screen {
 public:
  Screen(int w, int h) : w_(w), h_(h), rows_(h, std::string(w, ' ')) {}

  // Puts the cursor at (row, 0) with some text above it, as a shell leaves it.
  void Prefill(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      Write(l);
      Write("\r\n");
    }
  }

  void Write(const std::string& s) {
    for (size_t i = 0; i < s.size(); i++) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        std::string params;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) params += s[j++];
        control(params, s[j]);
        i = j;
      } else if (c == '\r') {
        col_ = 0;
        wrap_ = false;
      } else if (c == '\n') {
        lineFeed();
        wrap_ = false;
      } else if (c >= 0x20 && (c < 0x80 || c >= 0xc0)) {
        if (wrap_) {
          col_ = 0;
          lineFeed();
          wrap_ = false;
        }
        rows_[row_][col_] = c < 0x80 ? static_cast<char>(c) : '#';
        if (col_ == w_ - 1) {
          wrap_ = true;
        } else {
          col_++;
        }
      }
    }
  }

  std::string Row(int r) const {
    std::string s = rows_[r];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < h_; r++) out.push_back(Row(r));
    return out;
  }
  const std::vector<std::string>& ScrolledOff() const { return scrolled_; }
  int CursorRow() const { return row_; }
  bool Alt() const { return alt_; }

 private:
  int arg(const std::string& p, size_t i, int def) const {
    std::vector<int> v;
    int cur = -1;
    for (char c : p) {
      if (c == ';') {
        v.push_back(cur);
        cur = -1;
      } else if (c >= '0' && c <= '9') {
        cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
      }
    }
    v.push_back(cur);
    return i < v.size() && v[i] > 0 ? v[i] : def;
  }

  void control(const std::string& p, char f) {
    if (!p.empty() && p[0] == '?') {
      if (p == "?1049") {
        alt_ = f == 'h';
        for (auto& r : rows_) r.assign(w_, ' ');
      }
      return;
    }
    wrap_ = f == 'm' ? wrap_ : false;
    switch (f) {
      case 'A':
        row_ = std::max(0, row_ - arg(p, 0, 1));
        break;
      case 'B':
        row_ = std::min(h_ - 1, row_ + arg(p, 0, 1));
        break;
      case 'H':
        row_ = std::min(h_, arg(p, 0, 1)) - 1;
        col_ = std::min(w_, arg(p, 1, 1)) - 1;
        break;
      case 'K':
        for (int c = col_; c < w_; c++) rows_[row_][c] = ' ';
        break;
      case 'J':
        if (arg(p, 0, 0) == 2) {
          for (auto& r : rows_) r.assign(w_, ' ');
        } else {
          for (int c = col_; c < w_; c++) rows_[row_][c] = ' ';
          for (int r = row_ + 1; r < h_; r++) rows_[r].assign(w_, ' ');
        }
        break;
      default:
        break;
    }
  }

  void lineFeed() {
    if (row_ < h_ - 1) {
      row_++;
      return;
    }
    std::string top = rows_[0];
    while (!top.empty() && top.back() == ' ') top.pop_back();
    scrolled_.push_back(top);
    rows_.erase(rows_.begin());
    rows_.push_back(std::string(w_, ' '));
  }

  int w_, h_;
  std::vector<std::string> rows_;
  std::vector<std::string> scrolled_;
  int row_ = 0, col_ = 0;
  bool wrap_ = false;
  bool alt_ = false;
};

std::string frame(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) s += "\n";
    s += lines[i];
  }
  return s;
}

std::vector<std::string> padTo(std::vector<std::string> v, size_t n) {
  v.resize(n);
  return v;
}

TEST(AltScreenRenderer, RewritesOnlyChangedLines) {
  Renderer r(Renderer::Mode::kAltScreen, 40, 10);
  Screen screen(40, 10);
  screen.Write(r.Start());
  EXPECT_TRUE(screen.Alt());
  std::vector<std::string> lines = {"header", "alpha one", "beta two", "gamma three", "footer"};
  screen.Write(r.Frame(frame(lines)));
  EXPECT_EQ(screen.Rows(), padTo(lines, 10));

  lines[2] = "beta TWO!";
  std::string bytes = r.Frame(frame(lines));
  EXPECT_NE(bytes.find("beta TWO!"), std::string::npos);
  for (const char* same : {"header", "alpha", "gamma", "footer"}) {
    EXPECT_EQ(bytes.find(same), std::string::npos) << same;
  }
  screen.Write(bytes);
  EXPECT_EQ(screen.Rows(), padTo(lines, 10));

  // The same view again costs nothing.
  EXPECT_EQ(r.Frame(frame(lines)), "");

  screen.Write(r.Stop());
  EXPECT_FALSE(screen.Alt());
}

TEST(AltScreenRenderer, ShorterLongerAndTallerFrames) {
  Renderer r(Renderer::Mode::kAltScreen, 20, 4);
  Screen screen(20, 4);
  screen.Write(r.Start());
  screen.Write(r.Frame("a\nb\nc\nd"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"a", "b", "c", "d"}));
  screen.Write(r.Frame("a\nB"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"a", "B", "", ""}));
  screen.Write(r.Frame("a\nB\nC"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"a", "B", "C", ""}));
  // Taller than the screen: the top of the view is kept and nothing scrolls.
  screen.Write(r.Frame("1\n2\n3\n4\n5\n6"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_TRUE(screen.ScrolledOff().empty());
}

TEST(AltScreenRenderer, ResizeRepaintsEverything) {
  Renderer r(Renderer::Mode::kAltScreen, 20, 4);
  Screen screen(20, 4);
  screen.Write(r.Start());
  screen.Write(r.Frame("one\ntwo"));
  (void)r.Resize(10, 3);
  std::string bytes = r.Frame("one\ntwo");
  EXPECT_NE(bytes.find("one"), std::string::npos);
  EXPECT_NE(bytes.find("two"), std::string::npos);
  // The same view at a narrower width is cut again.
  (void)r.Resize(2, 3);
  (void)r.Frame("one\ntwo");
  EXPECT_EQ(r.Lines(), (std::vector<std::string>{"on", "tw"}));
}

TEST(Renderer, LinesCutToWidthKeepingEscapes) {
  struct Case {
    std::string line;
    int width;
    std::string want;  // the line as stored for drawing
  };
  const std::vector<Case> cases = {
      {"abcdefghij", 4, "abcd"},
      {"abcd", 4, "abcd"},
      {"\x1b[1mbold text\x1b[0m", 4, "\x1b[1mbold\x1b[0m"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5, "\xe6\x97\xa5\xe6\x9c\xac"},  // 2 cells each
      {"", 4, ""},
  };
  for (const auto& c : cases) {
    for (auto mode : {Renderer::Mode::kAltScreen, Renderer::Mode::kInline}) {
      Renderer r(mode, c.width, 5);
      (void)r.Frame(c.line + "\nnext");
      ASSERT_EQ(r.Lines().size(), 2u);
      EXPECT_EQ(r.Lines()[0], c.want) << c.line;
    }
  }
}

TEST(Renderer, LineFillingTheWidthKeepsItsLastCell) {
  // Erasing after a full line would wipe its last cell on terminals holding the cursor there.
  for (auto mode : {Renderer::Mode::kAltScreen, Renderer::Mode::kInline}) {
    Renderer r(mode, 5, 3);
    Screen screen(5, 3);
    screen.Write(r.Start());
    screen.Write(r.Frame("abcdefg\nxy"));
    EXPECT_EQ(screen.Row(0), "abcde");
    EXPECT_EQ(screen.Row(1), "xy");
    screen.Write(r.Frame("12345\nxy"));
    EXPECT_EQ(screen.Row(0), "12345");
    EXPECT_TRUE(screen.ScrolledOff().empty());
  }
}

TEST(InlineRenderer, DrawsBelowExistingTextAndRedrawsInPlace) {
  Renderer r(Renderer::Mode::kInline, 30, 12);
  Screen screen(30, 12);
  screen.Prefill({"$ tallybrook thing", "some output"});
  screen.Write(r.Start());

  screen.Write(r.Frame("Question?"));
  EXPECT_EQ(screen.Rows(), padTo({"$ tallybrook thing", "some output", "Question?"}, 12));

  // Growing.
  screen.Write(r.Frame("Question?\n> answer\n  help"));
  EXPECT_EQ(screen.Rows(),
            padTo({"$ tallybrook thing", "some output", "Question?", "> answer", "  help"}, 12));

  // One line changed: only it is written.
  std::string bytes = r.Frame("Question?\n> answer2\n  help");
  EXPECT_NE(bytes.find("> answer2"), std::string::npos);
  EXPECT_EQ(bytes.find("Question"), std::string::npos);
  EXPECT_EQ(bytes.find("help"), std::string::npos);
  screen.Write(bytes);
  EXPECT_EQ(screen.Rows(),
            padTo({"$ tallybrook thing", "some output", "Question?", "> answer2", "  help"}, 12));

  // Shrinking clears what the old frame had below.
  screen.Write(r.Frame("Done"));
  EXPECT_EQ(screen.Rows(), padTo({"$ tallybrook thing", "some output", "Done"}, 12));

  // Growing again past the old height.
  screen.Write(r.Frame("Done\n1\n2\n3\n4"));
  EXPECT_EQ(screen.Rows(),
            padTo({"$ tallybrook thing", "some output", "Done", "1", "2", "3", "4"}, 12));

  // The last frame stays; the cursor ends on the line below it.
  screen.Write(r.Stop());
  EXPECT_EQ(screen.Rows(),
            padTo({"$ tallybrook thing", "some output", "Done", "1", "2", "3", "4"}, 12));
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_TRUE(screen.ScrolledOff().empty());
}

TEST(InlineRenderer, AtTheBottomScrollsOnlyWhatWasAbove) {
  Renderer r(Renderer::Mode::kInline, 20, 5);
  Screen screen(20, 5);
  screen.Prefill({"l1", "l2", "l3", "l4"});  // cursor on the last row
  screen.Write(r.Start());
  screen.Write(r.Frame("f1\nf2\nf3"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"l3", "l4", "f1", "f2", "f3"}));
  EXPECT_EQ(screen.ScrolledOff(), (std::vector<std::string>{"l1", "l2"}));

  screen.Write(r.Frame("f1"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"l3", "l4", "f1", "", ""}));
  screen.Write(r.Frame("f1\nf2\nX3"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"l3", "l4", "f1", "f2", "X3"}));
  screen.Write(r.Frame("f1\nY2\nX3"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"l3", "l4", "f1", "Y2", "X3"}));

  // Taller than the terminal: the bottom of the view is kept.
  screen.Write(r.Frame("a\nb\nc\nd\ne\nf\ng"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"c", "d", "e", "f", "g"}));
  EXPECT_EQ(screen.ScrolledOff(), (std::vector<std::string>{"l1", "l2", "l3", "l4"}));
  screen.Write(r.Frame("a\nb"));
  EXPECT_EQ(screen.Rows(), (std::vector<std::string>{"a", "b", "", "", ""}));
}

TEST(InlineRenderer, ResizeRedrawsTheWholeFrame) {
  Renderer r(Renderer::Mode::kInline, 20, 6);
  Screen screen(20, 6);
  screen.Prefill({"prompt"});
  screen.Write(r.Frame("one\ntwo\nthree"));
  (void)r.Resize(20, 6);
  std::string bytes = r.Frame("one\ntwo");
  EXPECT_NE(bytes.find("one"), std::string::npos);
  screen.Write(bytes);
  EXPECT_EQ(screen.Rows(), padTo({"prompt", "one", "two"}, 6));
}

TEST(InlineRenderer, NarrowingFindsTheTopOfAReflowedFrame) {
  // Most terminals wrap long lines again when the window gets narrower, so the old frame now
  // starts further up: 10 cells at width 4 take 3 rows, "b" one; the cursor is on "c".
  Renderer r(Renderer::Mode::kInline, 10, 20);
  (void)r.Frame("aaaaaaaaaa\nb\nc");
  (void)r.Resize(6, 20);
  (void)r.Resize(4, 20);
  std::string bytes = r.Frame("aaaa\nb\nc");
  EXPECT_EQ(bytes.rfind("\r\x1b[4A\x1b[J", 0), 0u) << bytes;
  // Widening reflows nothing: back up over the lines as drawn.
  (void)r.Resize(8, 20);
  bytes = r.Frame("aaaa\nb\nc");
  EXPECT_EQ(bytes.rfind("\r\x1b[2A\x1b[J", 0), 0u) << bytes;
}

// Handing the terminal to another program and taking it back: the frame is drawn again in
// full, inline below what the other program printed, or on a cleared alternate screen.
TEST(Renderer, StartAfterStopDrawsTheWholeFrameAgain) {
  {
    Renderer r(Renderer::Mode::kInline, 20, 8);
    Screen screen(20, 8);
    screen.Prefill({"$ run"});
    screen.Write(r.Start());
    screen.Write(r.Frame("one\ntwo"));
    screen.Write(r.Stop());
    screen.Write("editor output\r\n");
    screen.Write(r.Start());
    screen.Write(r.Frame("one\ntwo"));
    EXPECT_EQ(screen.Rows(), padTo({"$ run", "one", "two", "editor output", "one", "two"}, 8));
  }
  {
    Renderer r(Renderer::Mode::kAltScreen, 20, 4);
    Screen screen(20, 4);
    screen.Write(r.Start());
    screen.Write(r.Frame("one\ntwo"));
    screen.Write(r.Stop());
    EXPECT_FALSE(screen.Alt());
    screen.Write(r.Start());
    EXPECT_TRUE(screen.Alt());
    screen.Write(r.Frame("one\ntwo"));
    EXPECT_EQ(screen.Rows(), padTo({"one", "two"}, 4));
  }
}

}  // namespace
}  // namespace term
