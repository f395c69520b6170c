/*
 * Measures, cuts, wraps, pads, aligns, case-folds and sanitizes terminal text, treating escape
 * sequences as taking no cells. The public functions split text with forEachLine and measure each
 * line with lineWidth. lineWidth takes printable ASCII a whole run at a time through asciiRun and
 * falls back to nextSegment, which combines escapeLength, decodeUTF8 and utf8proc's grapheme
 * breaking and widths. Truncate and Wrap walk the same segments to decide where to cut. The
 * Wrapper keeps its current line width, a wrapped flag and the SGR styling in force across its
 * place, emit and breakLine calls for a whole Wrap call. FoldCase and Sanitize decode code points
 * with the same strict decoder.
 */
#include "term/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

#include "term/symbols.h"

namespace term {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the escape sequence that starts at s[i] (an ESC): CSI, OSC/DCS/APC/PM/SOS
// strings up to their terminator, or a two-byte (plus intermediates) sequence. An
// unterminated sequence runs to the end of the text.
size_t escapeLength(std::string_view s, size_t i) {
  size_t n = s.size();
  size_t j = i + 1;
  // A lone ESC at the very end of the text is a one-byte sequence.
  if (j >= n) return 1;
  unsigned char c = static_cast<unsigned char>(s[j]);
  if (c == '[') {
    j++;
    while (j < n) {
      unsigned char b = static_cast<unsigned char>(s[j]);
      // CSI ends at its final byte 0x40..0x7E, which is included; e.g. "\x1b[31m" scans '3' and
      // '1' and stops at 'm', giving length 5.
      if (b >= 0x40 && b <= 0x7E) return j + 1 - i;
      if (b < 0x20 || b > 0x7E) return j - i;  // malformed: stop before the stray byte
      j++;
    }
    return n - i;
  }
  if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
    j++;
    while (j < n) {
      if (s[j] == '\x07') return j + 1 - i;
      // BEL and ESC backslash end the string and are counted. An ESC with no backslash after it
      // ends the string just before itself, so it starts a sequence of its own.
      if (s[j] == kEsc) return (j + 1 < n && s[j + 1] == '\\') ? j + 2 - i : j - i;
      j++;
    }
    return n - i;
  }
  // Other sequences take intermediates 0x20..0x2F and then one final byte 0x30..0x7E; e.g.
  // "\x1b(B" gives 3. Without a final byte the sequence stops before the stray byte, so the length
  // is at least 1.
  while (j < n && static_cast<unsigned char>(s[j]) >= 0x20 &&
         static_cast<unsigned char>(s[j]) <= 0x2F) {
    j++;
  }
  if (j < n && static_cast<unsigned char>(s[j]) >= 0x30 && static_cast<unsigned char>(s[j]) <= 0x7E)
    return j + 1 - i;
  return j - i;
}

// Strict UTF-8 decoding; 0 for an invalid sequence at i.
size_t decodeUTF8(std::string_view s, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  size_t n = s.size();
  unsigned char c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // cont checks the bound first, so a sequence cut short by the end of the text returns 0 instead
  // of reading past it.
  auto cont = [&](size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 are excluded because they could only encode overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(i + 1)) return 0;
    *cp = (char32_t(c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    char32_t v = (char32_t(c & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    // Rejects overlong three-byte forms (below U+0800) and UTF-16 surrogates.
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    char32_t v = (char32_t(c & 0x07) << 18) | (char32_t(b(i + 1) & 0x3F) << 12) |
                 (char32_t(b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    // Rejects overlong four-byte forms and anything above U+10FFFF, which lead 0xF4 can still
    // reach.
    if (v < 0x10000 || v > 0x10FFFF) return 0;
    *cp = v;
    return 4;
  }
  return 0;
}

// C0 controls, DEL and C1 controls take no cells, and printable ASCII takes one. All other code
// points use utf8proc's width, with a negative result clamped to 0.
int codepointWidth(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if (cp < 0x7F) return 1;
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  return w < 0 ? 0 : w;
}

// One printable unit: an escape sequence (width 0), a newline, or a grapheme cluster.
struct Segment {
  // len is in bytes and width is in cells.
  enum Kind { Escape, Newline, Cluster } kind;
  size_t len;
  int width;
};

// The segment at s[i]. A cluster's width is that of its widest code point, and two cells
// for emoji presentation (VS16) and flag pairs, as terminals draw them.
//
// Widths must add up where the text functions put pieces together: a blank is always a
// cluster of its own (padding next to anything measures exactly), and a cluster is never
// wider than the pieces it may be cut into (a VS16 without a base counts one cell).
Segment nextSegment(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == kEsc) return {Segment::Escape, escapeLength(s, i), 0};
  if (c == '\n') return {Segment::Newline, 1, 0};
  size_t n = s.size();
  // ASCII followed by ASCII (or the end) is a cluster of its own, and so is a blank.
  if (c < 0x80 && (c == ' ' || i + 1 >= n || static_cast<unsigned char>(s[i + 1]) < 0x80)) {
    // A CR directly before LF is a zero-width cluster of its own, so "\r\n" measures the same as
    // "\n".
    if (c == '\r' && i + 1 < n && s[i + 1] == '\n') return {Segment::Cluster, 1, 0};
    // Other C0 controls and DEL take no cells.
    return {Segment::Cluster, 1, (c >= 0x20 && c < 0x7F) ? 1 : 0};
  }
  char32_t cp;
  size_t len = decodeUTF8(s, i, &cp);
  if (len == 0) return {Segment::Cluster, 1, 1};  // a stray byte shows as one replacement cell
  const int baseWidth = codepointWidth(cp);
  int width = baseWidth;
  bool vs16 = cp == 0xFE0F;
  bool regional = cp >= 0x1F1E6 && cp <= 0x1F1FF;
  int regionals = regional ? 1 : 0;
  // utf8proc's break state is carried across pairs, so multi-code-point clusters such as
  // regional-indicator pairs are judged as a whole.
  utf8proc_int32_t state = 0;
  char32_t prev = cp;
  size_t j = i + len;
  while (j < n) {
    unsigned char d = static_cast<unsigned char>(s[j]);
    // A cluster always stops at an escape, a newline or a blank, and also at an invalid byte
    // below. This keeps a blank a cluster of its own.
    if (d == kEsc || d == '\n' || d == ' ') break;
    char32_t next;
    size_t nl = decodeUTF8(s, j, &next);
    if (nl == 0) break;
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                         static_cast<utf8proc_int32_t>(next), &state))
      break;
    if (next == 0xFE0F) vs16 = true;
    if (next >= 0x1F1E6 && next <= 0x1F1FF) regionals++;
    width = std::max(width, codepointWidth(next));
    prev = next;
    j += nl;
  }
  // With a visible base, VS16 makes the cluster at least two cells; e.g. a base of width 1
  // followed by VS16 measures 2. A VS16 with no base counts one cell.
  if (vs16) width = std::max(width, baseWidth > 0 ? 2 : 1);
  // Two or more regional indicators in one cluster (a flag) take two cells; a single one keeps its
  // own width.
  if (regionals >= 2) width = 2;
  return {Segment::Cluster, j - i, width};
}

// The empty text counts as plain, which gives width 0.
bool isPlainASCII(std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

inline bool printableASCII(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Length of the run of printable ASCII at s[i] that needs no cluster analysis: each byte
// is one cell, unless the run's last byte starts a cluster with what follows.
size_t asciiRun(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && printableASCII(static_cast<unsigned char>(s[j]))) j++;
  // When the run is followed by a non-ASCII byte, its last byte is held back so nextSegment can
  // join it with, e.g., a combining mark. For "ab" plus U+0301 the run is 1 and "b" plus the
  // accent becomes one cluster. A one-byte run drops to 0 this way, leaving the byte to
  // nextSegment.
  if (j < s.size() && j > i && static_cast<unsigned char>(s[j]) >= 0x80) j--;
  return j - i;
}

// Width of text known to hold no newline.
int lineWidth(std::string_view s) {
  if (isPlainASCII(s)) return static_cast<int>(s.size());
  int w = 0;
  for (size_t i = 0; i < s.size();) {
    size_t run = asciiRun(s, i);
    if (run > 0) {
      w += static_cast<int>(run);
      i += run;
      continue;
    }
    Segment seg = nextSegment(s, i);
    w += seg.width;
    i += seg.len;
  }
  return w;
}

// Calls f once per newline-separated piece, with last true only for the final piece. "a\n" gives
// "a" (false) and then "" (true), and the empty text gives one empty line.
template <class F>
void forEachLine(std::string_view s, F&& f) {
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      f(s.substr(start), true);
      return;
    }
    f(s.substr(start, nl - start), false);
    start = nl + 1;
  }
}

// Zero or negative n appends nothing, so callers can pass width minus line width without clamping.
void appendSpaces(std::string& out, int n) {
  if (n > 0) out.append(static_cast<size_t>(n), ' ');
}

bool isSGR(std::string_view esc) { return esc.size() >= 3 && esc[1] == '[' && esc.back() == 'm'; }
// Only these two exact forms clear styling; a combined form such as "\x1b[0;1m" counts as an
// ordinary SGR.
bool isReset(std::string_view sgr) { return sgr == "\x1b[m" || sgr == "\x1b[0m"; }

std::string truncateLine(std::string_view line, int width, std::string_view tail, int tailWidth) {
  // A line that fits is returned as it is, without the tail.
  if (lineWidth(line) <= width) return std::string(line);
  int target = width - tailWidth;
  // When the tail alone is wider than width, the tail is dropped and the line is cut to width
  // itself; e.g. width 2 with "..." gives target 2 and no tail.
  if (target < 0) {
    target = width;
    tail = {};
  }
  std::string out;
  out.reserve(line.size() + tail.size());
  int w = 0;
  bool cut = false;
  for (size_t i = 0; i < line.size();) {
    // After the cut, text is skipped straight to the next ESC so that closing sequences still
    // reach the output.
    if (cut) {  // past the cut only escape sequences are kept
      i = line.find(kEsc, i);
      if (i == std::string_view::npos) break;
    } else {
      // The ASCII run is capped at the room left, so it never passes target. Once the room is used
      // up the run is 0 and nextSegment decides whether the next cluster triggers the cut.
      size_t run = std::min(asciiRun(line, i), static_cast<size_t>(std::max(0, target - w)));
      if (run > 0) {
        out.append(line.substr(i, run));
        w += static_cast<int>(run);
        i += run;
        continue;
      }
    }
    Segment seg = nextSegment(line, i);
    if (seg.kind == Segment::Escape) {
      out.append(line.substr(i, seg.len));
    } else if (!cut) {
      // The first cluster that would overflow appends the tail once. For "hello world", width 8
      // and a one-cell tail, target is 7: "hello w" is copied and the next 'o' cuts, giving "hello
      // w…".
      if (w + seg.width > target) {
        cut = true;
        out.append(tail);
      } else {
        out.append(line.substr(i, seg.len));
        w += seg.width;
      }
    }
    i += seg.len;
  }
  return out;
}

// Word wrap of one line (no newlines) into out.
class Wrapper {
 public:
  // out is appended to and must outlive the Wrapper. One Wrapper serves every line of a Wrap call,
  // so styling in active_ carries across source newlines.
  Wrapper(std::string& out, int width) : out_(out), width_(width) {}

  void line(std::string_view s) {
    // Line width and the wrapped flag restart with each source line; active_ does not.
    lineW_ = 0;
    wrapped_ = false;
    size_t i = 0;
    while (i < s.size()) {
      // Spaces (with any escapes among them), then a word (with its escapes).
      size_t spaceStart = i;
      int spaceW = 0;
      while (i < s.size()) {
        if (s[i] == ' ') {
          spaceW++;
          i++;
        } else if (s[i] == kEsc) {
          i += escapeLength(s, i);
        } else {
          break;
        }
      }
      std::string_view spaces = s.substr(spaceStart, i - spaceStart);
      size_t wordStart = i;
      int wordW = 0;
      // nextSegment ends clusters at blanks, so each word ends exactly at the next space.
      while (i < s.size() && s[i] != ' ') {
        Segment seg = nextSegment(s, i);
        wordW += seg.width;
        i += seg.len;
      }
      place(spaces, spaceW, s.substr(wordStart, i - wordStart), wordW);
    }
  }

 private:
  void place(std::string_view spaces, int spaceW, std::string_view word, int wordW) {
    if (lineW_ + spaceW + wordW <= width_) {
      emit(spaces);
      emit(word);
      lineW_ += spaceW + wordW;
      return;
    }
    if (word.empty()) {  // trailing spaces that do not fit are dropped
      emitEscapesOnly(spaces);
      return;
    }
    // At the very start of a source line (nothing placed, no break yet), indentation is kept and
    // broken hard if it is wider than width.
    if (lineW_ == 0 && !wrapped_) {
      // Indentation at the start of a line is kept, as far as it fits.
      emitHard(spaces);
    } else {
      emitEscapesOnly(spaces);  // a break replaces the spaces
      // No break is added when the line is already empty, which avoids blank lines.
      if (lineW_ > 0) breakLine();
    }
    if (wordW <= width_ - lineW_) {
      emit(word);
      lineW_ += wordW;
    } else {
      // A word that fits on a fresh line moves there; a longer word is broken hard starting on the
      // current line. For width 5 and "ab cdefgh" this gives "ab", "cdefg" and "h" on three lines.
      if (lineW_ > 0 && wordW <= width_) breakLine();
      emitHard(word);
    }
  }

  void emit(std::string_view s) {
    out_.append(s);
    track(s);
  }
  void emitEscapesOnly(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] == kEsc) {
        size_t len = escapeLength(s, i);
        emit(s.substr(i, len));
        i += len;
      } else {
        i++;
      }
    }
  }
  // Cluster by cluster, breaking wherever the line is full.
  void emitHard(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      Segment seg = nextSegment(s, i);
      // A break happens only before a cluster that overflows, and only when the line is not empty,
      // so a cluster wider than width still goes out alone.
      if (seg.kind == Segment::Cluster && lineW_ + seg.width > width_ && lineW_ > 0) breakLine();
      emit(s.substr(i, seg.len));
      lineW_ += seg.width;
      i += seg.len;
    }
  }
  void breakLine() {
    if (!active_.empty()) {
      // Styling is reset before the newline so colours do not run to the line end, then every SGR
      // still in force is written again.
      out_.append("\x1b[0m\n");
      out_.append(active_);
    } else {
      out_.push_back('\n');
    }
    lineW_ = 0;
    wrapped_ = true;
  }
  // Keeps the SGR sequences in force since the last reset, to reopen after a break.
  void track(std::string_view s) {
    // active_ collects each non-reset SGR in order until a reset clears it.
    if (s.find(kEsc) == std::string_view::npos) return;
    for (size_t i = 0; i < s.size();) {
      if (s[i] != kEsc) {
        i++;
        continue;
      }
      size_t len = escapeLength(s, i);
      std::string_view esc = s.substr(i, len);
      if (isSGR(esc)) {
        if (isReset(esc)) {
          active_.clear();
        } else {
          active_.append(esc);
        }
      }
      i += len;
    }
  }

  std::string& out_;
  int width_;
  int lineW_ = 0;
  bool wrapped_ = false;
  std::string active_;
};

void alignLine(std::string& out, std::string_view line, int lineW, int width, Position pos) {
  int gap = width - lineW;
  if (gap <= 0) {
    out.append(line);
    return;
  }
  // Center puts the odd cell on the right; e.g. a gap of 5 gives 2 spaces on the left and 3 on the
  // right.
  int left = pos == Position::Left ? 0 : pos == Position::Right ? gap : gap / 2;
  appendSpaces(out, left);
  out.append(line);
  appendSpaces(out, gap - left);
}

}  // namespace

int Width(std::string_view s) {
  if (isPlainASCII(s)) return static_cast<int>(s.size());
  int best = 0;
  forEachLine(s, [&](std::string_view line, bool) { best = std::max(best, lineWidth(line)); });
  return best;
}

int Height(std::string_view s) {
  // Counts newlines plus one, so "" gives 1 and "a\n" gives 2.
  return 1 + static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

std::string StripANSI(std::string_view s) {
  size_t esc = s.find(kEsc);
  if (esc == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (esc != std::string_view::npos) {
    out.append(s.substr(i, esc - i));
    // Each escape is removed as a whole; an unterminated one takes the rest of the text with it.
    i = esc + escapeLength(s, esc);
    esc = s.find(kEsc, i);
  }
  out.append(s.substr(i));
  return out;
}

std::string Truncate(std::string_view s, int width) {
  return Truncate(s, width, Symbols().ellipsis);
}

std::string Truncate(std::string_view s, int width, std::string_view tail) {
  // A width of zero or less gives empty text.
  if (width <= 0) return {};
  int tailWidth = lineWidth(tail);
  if (s.find('\n') == std::string_view::npos) return truncateLine(s, width, tail, tailWidth);
  std::string out;
  out.reserve(s.size());
  forEachLine(s, [&](std::string_view line, bool last) {
    out.append(truncateLine(line, width, tail, tailWidth));
    if (!last) out.push_back('\n');
  });
  return out;
}

std::string Wrap(std::string_view s, int width) {
  // A width of zero or less leaves the text unwrapped.
  if (width <= 0) return std::string(s);
  if (s.find('\n') == std::string_view::npos && lineWidth(s) <= width) return std::string(s);
  std::string out;
  // The extra eighth leaves room for inserted breaks and reopened styling.
  out.reserve(s.size() + s.size() / 8);
  Wrapper w(out, width);
  forEachLine(s, [&](std::string_view line, bool last) {
    w.line(line);
    if (!last) out.push_back('\n');
  });
  return out;
}

std::string PadRight(std::string_view s, int width) {
  std::string out;
  if (s.find('\n') == std::string_view::npos) {
    int w = lineWidth(s);
    out.reserve(s.size() + static_cast<size_t>(std::max(0, width - w)));
    out.append(s);
    appendSpaces(out, width - w);
    return out;
  }
  out.reserve(s.size());
  forEachLine(s, [&](std::string_view line, bool last) {
    out.append(line);
    appendSpaces(out, width - lineWidth(line));
    if (!last) out.push_back('\n');
  });
  return out;
}

std::string PadLeft(std::string_view s, int width) {
  std::string out;
  out.reserve(s.size() + (width > 0 ? static_cast<size_t>(width) : 0));
  forEachLine(s, [&](std::string_view line, bool last) {
    appendSpaces(out, width - lineWidth(line));
    out.append(line);
    if (!last) out.push_back('\n');
  });
  return out;
}

std::vector<std::string> Lines(std::string_view s) {
  std::vector<std::string> lines;
  forEachLine(s, [&](std::string_view line, bool) { lines.emplace_back(line); });
  return lines;
}

std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  // A single block is returned as it is, without padding.
  if (blocks.size() == 1) return blocks[0];
  struct Block {
    std::vector<std::string_view> lines;
    std::vector<int> widths;
    int width = 0;
  };
  std::vector<Block> bs(blocks.size());
  size_t height = 0;
  size_t total = 0;
  for (size_t k = 0; k < blocks.size(); k++) {
    forEachLine(blocks[k], [&](std::string_view line, bool) {
      int w = lineWidth(line);
      bs[k].lines.push_back(line);
      bs[k].widths.push_back(w);
      bs[k].width = std::max(bs[k].width, w);
    });
    height = std::max(height, bs[k].lines.size());
    total += blocks[k].size();
  }
  std::string out;
  out.reserve(total + height * 16);
  for (size_t row = 0; row < height; row++) {
    for (auto& b : bs) {
      size_t extra = height - b.lines.size();
      // The rows a shorter block lacks are spread by pos. Heights 5 and 2 with Center give 3 rows
      // to spare: 1 blank row above and 2 below.
      size_t top = pos == Position::Top ? 0 : pos == Position::Bottom ? extra : extra / 2;
      if (row >= top && row < top + b.lines.size()) {
        out.append(b.lines[row - top]);
        appendSpaces(out, b.width - b.widths[row - top]);
      } else {
        appendSpaces(out, b.width);
      }
    }
    if (row + 1 < height) out.push_back('\n');
  }
  return out;
}

std::string JoinVertical(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  std::vector<std::pair<std::string_view, int>> lines;
  int width = 0;
  size_t total = 0;
  for (const auto& b : blocks) {
    forEachLine(b, [&](std::string_view line, bool) {
      int w = lineWidth(line);
      lines.emplace_back(line, w);
      width = std::max(width, w);
    });
    // The +1 leaves room for the newline between blocks; total only sizes the reservation.
    total += b.size() + 1;
  }
  std::string out;
  out.reserve(total + lines.size() * 8);
  for (size_t k = 0; k < lines.size(); k++) {
    // Every line of every block is aligned against the widest line of all blocks.
    alignLine(out, lines[k].first, lines[k].second, width, pos);
    if (k + 1 < lines.size()) out.push_back('\n');
  }
  return out;
}

std::string PlaceHorizontal(int width, Position h, std::string_view block) {
  int blockW = Width(block);
  if (blockW >= width) return std::string(block);
  std::string out;
  out.reserve(block.size() + static_cast<size_t>(width) * 2);
  forEachLine(block, [&](std::string_view line, bool last) {
    // The block moves as a whole: its lines keep their left edge.
    int lw = lineWidth(line);
    int gap = width - blockW;
    int left = h == Position::Left ? 0 : h == Position::Right ? gap : gap / 2;
    appendSpaces(out, left);
    out.append(line);
    // Right padding fills each line to exactly width. With width 10, block width 6 and Center,
    // left is 2, so a 4-cell line gets 4 spaces after it.
    appendSpaces(out, width - left - lw);
    if (!last) out.push_back('\n');
  });
  return out;
}

std::string PlaceVertical(int height, Position v, std::string_view block) {
  int blockH = Height(block);
  if (blockH >= height) return std::string(block);
  int width = Width(block);
  int gap = height - blockH;
  int top = v == Position::Top ? 0 : v == Position::Bottom ? gap : gap / 2;
  // Blank rows take the block's width; after PlaceHorizontal that is the area's width.
  std::string blank(static_cast<size_t>(width), ' ');
  std::string out;
  out.reserve(block.size() + static_cast<size_t>(gap) * (blank.size() + 1));
  // Rows above end with a newline and rows below begin with one, so the result has no trailing
  // newline. Height 5, a 2-line block and Center give 1 row above and 2 below.
  for (int k = 0; k < top; k++) {
    out.append(blank);
    out.push_back('\n');
  }
  out.append(block);
  for (int k = 0; k < gap - top; k++) {
    out.push_back('\n');
    out.append(blank);
  }
  return out;
}

std::string Place(int width, int height, Position h, Position v, std::string_view block) {
  // Horizontal placement runs first, so PlaceVertical's blank rows match the padded width.
  return PlaceVertical(height, v, PlaceHorizontal(width, h, block));
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = decodeUTF8(s, i, &cp);
    // Invalid bytes are copied one at a time, so decoding resumes right after each one.
    if (n == 0) {
      out += s[i++];
      continue;
    }
    // No code point folds to more than three; the buffer leaves room to spare.
    utf8proc_int32_t folded[8];
    int boundClass = 0;
    const utf8proc_ssize_t m = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), folded, 8,
                                                       UTF8PROC_CASEFOLD, &boundClass);
    // An error, an empty result or more output than the buffer holds keeps the original bytes of
    // the code point.
    if (m <= 0 || m > 8) {
      out.append(s.substr(i, n));
    } else {
      for (utf8proc_ssize_t k = 0; k < m; ++k) {
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t len = utf8proc_encode_char(folded[k], buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
      }
    }
    i += n;
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Byte-equal text returns true without folding.
  return a == b || FoldCase(a) == FoldCase(b);
}

namespace {
// Code points the terminal must not see: C1 controls, and the bidirectional embeddings,
// overrides and isolates, with which a name could reorder the rest of its line.
bool unsafeCodePoint(char32_t cp) {
  // Callers pass only decoded non-ASCII code points here, so the first test in effect matches C1
  // controls U+0080..U+009F.
  return cp < 0xA0 || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}
}  // namespace

std::string Sanitize(std::string_view s, bool keepNewlines) {
  // Fast path: nothing to replace.
  size_t i = 0;
  // The scan stops at the first byte that needs replacing; everything before it is copied
  // unchanged below.
  for (; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    if (c == '\n' && keepNewlines) continue;
    if (c < 0x80) break;
    char32_t cp;
    size_t len = decodeUTF8(s, i, &cp);
    if (len == 0 || unsafeCodePoint(cp)) break;
    // The loop's own increment adds the last byte of the sequence.
    i += len - 1;
  }
  if (i == s.size()) return std::string(s);

  std::string out;
  out.reserve(s.size() + 8);
  out.append(s.substr(0, i));
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (printableASCII(c)) {
      size_t j = i + 1;
      while (j < s.size() && printableASCII(static_cast<unsigned char>(s[j]))) j++;
      out.append(s.substr(i, j - i));
      i = j;
    } else if (c == '\n' && keepNewlines) {
      out.push_back('\n');
      i++;
    } else if (c == kEsc) {
      out.append(kReplacement);
      // A whole escape sequence becomes a single U+FFFD; e.g. "\x1b[31m" turns into one
      // replacement character.
      i += escapeLength(s, i);
    } else if (c < 0x80) {
      // Other C0 controls, DEL and a newline that is not kept each become one U+FFFD.
      out.append(kReplacement);
      i++;
    } else {
      char32_t cp;
      size_t len = decodeUTF8(s, i, &cp);
      if (len == 0) {
        out.append(kReplacement);
        i++;
      } else {
        if (unsafeCodePoint(cp)) {
          out.append(kReplacement);
        } else {
          out.append(s.substr(i, len));
        }
        i += len;
      }
    }
  }
  return out;
}

}  // namespace term
