#include "term/renderer.h"

#include <fmt/format.h>

#include <algorithm>

#include "term/terminal.h"
#include "term/text.h"

namespace term {
namespace {

constexpr std::string_view kEraseLine = "\x1b[K";   // to the end of the line
constexpr std::string_view kEraseBelow = "\x1b[J";  // to the end of the screen
constexpr std::string_view kHomeClear = "\x1b[H\x1b[2J";

// Cut to width cells; a line that fills the width needs no erase after it (an erase there
// would wipe its last cell on terminals that hold the cursor on the last column).
struct Line {
  std::string text;
  bool full = false;
};

Line fit(std::string_view line, int width) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (width <= 0) return Line{std::string(line), false};
  int w = term::Width(line);
  if (w <= width) return Line{std::string(line), w == width};
  std::string cut = term::Truncate(line, width, "");
  bool full = term::Width(cut) >= width;
  return Line{std::move(cut), full};
}

}  // namespace

Renderer::Renderer(Mode mode, int width, int height)
    : mode_(mode), width_(width), height_(height) {}

std::string Renderer::Start() {
  // Also after a Stop: whatever is on screen now is not ours, so the next frame is drawn whole,
  // inline at the cursor.
  started_ = true;
  drawn_ = false;
  repaint_ = true;
  reflowUp_ = -1;
  lines_.clear();
  std::string out;
  if (mode_ == Mode::kAltScreen) {
    out += kAltScreenOn;
    out += kHomeClear;
  }
  out += kCursorHide;
  return out;
}

std::string Renderer::Resize(int width, int height) {
  // Terminals that reflow on a narrower window wrap the old frame's long lines, so it now
  // reaches further up. The cursor rests at the start of its last line.
  reflowUp_ = -1;
  if (mode_ == Mode::kInline && drawn_ && width > 0 && width < drawnWidth_) {
    reflowUp_ = 0;
    for (size_t i = 0; i + 1 < lines_.size(); i++) {
      int w = term::Width(lines_[i]);
      reflowUp_ += std::max(1, (w + width - 1) / width);
    }
  }
  width_ = width;
  height_ = height;
  repaint_ = true;
  cache_.clear();
  return "";
}

std::vector<std::string> Renderer::layout(std::string_view view, std::vector<bool>& full) {
  std::vector<std::string> lines;
  full.clear();
  std::vector<Fitted> cache;
  size_t start = 0;
  for (size_t i = 0;; i++) {
    size_t nl = view.find('\n', start);
    std::string_view part = view.substr(start, nl == std::string_view::npos ? nl : nl - start);
    // Measuring is the costly part; a line unchanged since the last frame is not measured again.
    if (i < cache_.size() && cache_[i].raw == part) {
      cache.push_back(std::move(cache_[i]));
    } else {
      Line l = fit(part, width_);
      cache.push_back(Fitted{std::string(part), std::move(l.text), l.full});
    }
    lines.push_back(cache.back().text);
    full.push_back(cache.back().full);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  cache_ = std::move(cache);
  if (height_ > 0 && static_cast<int>(lines.size()) > height_) {
    // Inline frames keep their bottom: that is where the cursor and the prompt are.
    size_t drop = lines.size() - static_cast<size_t>(height_);
    if (mode_ == Mode::kAltScreen) {
      lines.resize(static_cast<size_t>(height_));
      full.resize(static_cast<size_t>(height_));
    } else {
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));
      full.erase(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(drop));
    }
  }
  return lines;
}

std::string Renderer::Frame(std::string_view view) {
  std::vector<bool> full;
  std::vector<std::string> next = layout(view, full);
  if (drawn_ && !repaint_ && next == lines_) return "";
  std::string out = mode_ == Mode::kAltScreen ? frameAlt(next, full) : frameInline(next, full);
  lines_ = std::move(next);
  reflowUp_ = -1;
  drawnWidth_ = width_;
  drawn_ = true;
  repaint_ = false;
  return out;
}

std::string Renderer::frameAlt(const std::vector<std::string>& next,
                               const std::vector<bool>& full) {
  std::string out;
  bool all = repaint_ || !drawn_;
  for (size_t i = 0; i < next.size(); i++) {
    if (!all && i < lines_.size() && lines_[i] == next[i]) continue;
    fmt::format_to(std::back_inserter(out), "\x1b[{};1H", i + 1);
    out += next[i];
    if (!full[i]) out += kEraseLine;
  }
  bool below = all || next.size() < lines_.size();
  if (below && (height_ <= 0 || static_cast<int>(next.size()) < height_)) {
    fmt::format_to(std::back_inserter(out), "\x1b[{};1H", next.size() + 1);
    out += kEraseBelow;
  }
  return out;
}

std::string Renderer::frameInline(const std::vector<std::string>& next,
                                  const std::vector<bool>& full) {
  std::string out;
  int prev = drawn_ ? static_cast<int>(lines_.size()) : 0;
  // The cursor sits on the last line of the previous frame (or where the frame starts).
  int cur = prev > 0 ? prev - 1 : 0;
  // Rows from the frame's top that are on screen: moving among them never scrolls.
  int existing = std::max(prev, 1);

  auto moveTo = [&](int row) {
    out += '\r';
    if (row < cur) {
      fmt::format_to(std::back_inserter(out), "\x1b[{}A", cur - row);
      cur = row;
      return;
    }
    int down = std::min(row, existing - 1) - cur;
    if (down == 1) {
      out += '\n';
    } else if (down > 1) {
      fmt::format_to(std::back_inserter(out), "\x1b[{}B", down);
    }
    cur += std::max(down, 0);
    while (cur < row) {  // new rows below: a newline scrolls the screen when needed
      out += '\n';
      cur++;
    }
    existing = std::max(existing, cur + 1);
  };

  bool all = repaint_ || !drawn_;
  if (repaint_ && drawn_) {
    if (reflowUp_ >= 0) {
      out += '\r';
      if (reflowUp_ > 0) fmt::format_to(std::back_inserter(out), "\x1b[{}A", reflowUp_);
      cur = 0;
      existing = 1;
    } else {
      moveTo(0);
    }
    out += kEraseBelow;
  }
  for (size_t i = 0; i < next.size(); i++) {
    if (!all && i < lines_.size() && lines_[i] == next[i]) continue;
    moveTo(static_cast<int>(i));
    out += next[i];
    if (!full[i] && !(repaint_ && drawn_)) out += kEraseLine;
  }
  int last = static_cast<int>(next.size()) - 1;
  if (!all && next.size() < lines_.size()) {
    moveTo(last + 1);
    out += kEraseBelow;
  }
  if (cur != last) {
    moveTo(last);
  }
  out += '\r';
  return out;
}

std::string Renderer::Stop() {
  std::string out;
  if (mode_ == Mode::kAltScreen) {
    out += kCursorShow;
    if (started_) out += kAltScreenOff;
  } else {
    // Leave the last frame on screen and the cursor on the line below it.
    if (drawn_) out += "\r\n";
    out += kCursorShow;
  }
  started_ = false;
  return out;
}

}  // namespace term
