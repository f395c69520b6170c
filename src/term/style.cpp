/*
 * Turns text and a Style into terminal output. Unframed text without tabs or line breaks is only
 * wrapped in the style's SGR and a reset. Otherwise the text is split into Line records that track
 * display cells apart from their escape-laden bytes, then padded, filled to height, aligned to one
 * block width, bordered and given margins, and finally cut to MaxHeight and MaxWidth. Custom
 * border glyphs are interned for the life of the process, so a Style holds only a pointer. Inherit
 * merges properties by the set_ bitmask that every builder updates.
 */
#include "term/style.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "term/symbols.h"

namespace term {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

// width counts display cells of the unstyled text, since text gains escape sequences before the
// layout steps read it.
struct Line {
  std::string text;
  int width;
};

const BorderGlyphs kNone{};
const BorderGlyphs kNormal{"─", "─", "│", "│", "┌", "┐", "└", "┘"};
const BorderGlyphs kRounded{"─", "─", "│", "│", "╭", "╮", "╰", "╯"};
const BorderGlyphs kThick{"━", "━", "┃", "┃", "┏", "┓", "┗", "┛"};
const BorderGlyphs kDouble{"═", "═", "║", "║", "╔", "╗", "╚", "╝"};
// Spaces keep a hidden border as wide and tall as a drawn one.
const BorderGlyphs kHidden{" ", " ", " ", " ", " ", " ", " ", " "};
const BorderGlyphs kASCII{"-", "-", "|", "|", "+", "+", "+", "+"};

// An empty glyph is drawn as one space, so each border side still takes exactly one cell.
std::string_view glyph(const std::string& g) { return g.empty() ? std::string_view(" ") : g; }

// The glyph repeated to exactly width cells.
std::string repeatTo(std::string_view g, int width) {
  // The glyph width is at least 1, so a zero-width glyph cannot loop forever. For example, a
  // 2-cell glyph and width 5 are appended three times (6 cells), then truncated to 5. Width 0 or
  // less gives an empty string.
  int gw = std::max(1, Width(g));
  std::string out;
  out.reserve(g.size() * static_cast<size_t>(width / gw + 1));
  int w = 0;
  while (w < width) {
    out.append(g);
    w += gw;
  }
  return w > width ? Truncate(out, width, "") : out;
}

void appendSpacesTo(std::string& out, int n) {
  if (n > 0) out.append(static_cast<size_t>(n), ' ');
}

void appendStyled(std::string& out, std::string_view seq, std::string_view text) {
  // Without a sequence, or for empty text, nothing is wrapped, so no lone reset is emitted.
  if (seq.empty() || text.empty()) {
    out.append(text);
    return;
  }
  out.append(seq);
  out.append(text);
  out.append(kReset);
}

// Joins foreground and background parameters into one sequence, "\x1b[" f ";" b "m", and leaves
// out the ';' when either is empty. It returns empty when both are empty.
std::string sgrFor(Color fg, Color bg, Profile p) {
  std::string out;
  std::string f = ColorParams(fg, false, p);
  std::string b = ColorParams(bg, true, p);
  if (f.empty() && b.empty()) return out;
  out.append("\x1b[");
  out.append(f);
  if (!f.empty() && !b.empty()) out.push_back(';');
  out.append(b);
  out.push_back('m');
  return out;
}

}  // namespace

const BorderGlyphs& Glyphs(BorderKind kind) {
  // With Unicode off, each predefined drawn kind falls back to the ASCII set. Hidden keeps its
  // spaces, and None and Custom get the empty set.
  if (!Unicode() && kind != BorderKind::None && kind != BorderKind::Custom &&
      kind != BorderKind::Hidden) {
    return kASCII;
  }
  switch (kind) {
    case BorderKind::Normal:
      return kNormal;
    case BorderKind::Rounded:
      return kRounded;
    case BorderKind::Thick:
      return kThick;
    case BorderKind::Double:
      return kDouble;
    case BorderKind::Hidden:
      return kHidden;
    case BorderKind::None:
    case BorderKind::Custom:
      break;
  }
  // Custom lands here because its glyphs live in Style::custom_, which glyphs() checks first.
  return kNone;
}

Style Style::Border(const BorderGlyphs& custom, bool top, bool right, bool bottom,
                    bool left) const {
  // Interned so that Style stays trivially copyable; programs use a handful of these.
  static std::mutex mu;
  // Entries are never removed, so the pointer stored in every Style copy stays valid. An equal set
  // reuses the existing entry instead of adding a new one.
  static std::vector<std::unique_ptr<const BorderGlyphs>> interned;
  const BorderGlyphs* g = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& p : interned) {
      if (*p == custom) g = p.get();
    }
    if (g == nullptr) {
      interned.push_back(std::make_unique<const BorderGlyphs>(custom));
      g = interned.back().get();
    }
  }
  // The None kind marks pBorder and sets the sides, and custom_ then makes hasBorder true.
  Style s = Border(BorderKind::None, top, right, bottom, left);
  s.custom_ = g;
  return s;
}

const BorderGlyphs& Style::glyphs() const {
  return custom_ != nullptr ? *custom_ : Glyphs(borderKind_);
}

Style Style::Inherit(const Style& o) const {
  Style s = *this;
  // A property is taken only when other set it and this style did not, so an explicit setting here
  // wins even if it equals the default.
  auto take = [&](uint32_t prop) { return (o.set_ & prop) && !(set_ & prop); };
  if (take(pFg)) s.fg_ = o.fg_;
  if (take(pBg)) s.bg_ = o.bg_;
  // Kind, custom glyphs and sides travel together as the single pBorder property.
  if (take(pBorder)) {
    s.borderKind_ = o.borderKind_;
    s.custom_ = o.custom_;
    s.borderSides_ = o.borderSides_;
  }
  if (take(pBorderFg)) s.borderFg_ = o.borderFg_;
  if (take(pBorderBg)) s.borderBg_ = o.borderBg_;
  if (take(pWidth)) s.width_ = o.width_;
  if (take(pHeight)) s.height_ = o.height_;
  if (take(pMaxWidth)) s.maxWidth_ = o.maxWidth_;
  if (take(pMaxHeight)) s.maxHeight_ = o.maxHeight_;
  if (take(pAlign)) s.align_ = o.align_;
  if (take(pValign)) s.valign_ = o.valign_;
  if (take(pInline)) s.inline_ = o.inline_;
  // Each attribute is inherited by itself. Bold, bit 0, is recorded as 1 << 16, and only that bit
  // is copied from other.attrs_.
  for (int bit = 0; bit < 8; bit++) {
    uint32_t prop = 1u << (pAttrShift + bit);
    if (take(prop)) {
      uint8_t a = static_cast<uint8_t>(1u << bit);
      s.attrs_ = static_cast<uint8_t>((s.attrs_ & ~a) | (o.attrs_ & a));
    }
  }
  // Flags are added only for copied properties. Padding and margin values are not copied above, so
  // their flags are left out.
  s.set_ |= o.set_ & ~(pPad | pMargin);
  return s;
}

void Style::appendSGR(std::string& out, Profile p) const {
  // The Ascii profile gets no sequence at all, not even for attributes.
  if (p == Profile::Ascii) return;
  std::string f = ColorParams(fg_, false, p);
  std::string b = ColorParams(bg_, true, p);
  if (attrs_ == 0 && f.empty() && b.empty()) return;
  size_t start = out.size();
  out.append("\x1b[");
  auto param = [&](std::string_view v) {
    // start + 2 is just past "\x1b[", so the first parameter gets no leading ';'. Bold with a
    // foreground gives "\x1b[1;" f "m".
    if (out.size() > start + 2) out.push_back(';');
    out.append(v);
  };
  if (attrs_ & kBold) param("1");
  if (attrs_ & kFaint) param("2");
  if (attrs_ & kItalic) param("3");
  if (attrs_ & kUnderline) param("4");
  if (attrs_ & kReverse) param("7");
  if (attrs_ & kStrike) param("9");
  if (!f.empty()) param(f);
  if (!b.empty()) param(b);
  out.push_back('m');
}

std::string Style::Render(std::string_view text) const {
  const Profile p = CurrentProfile();
  std::string seq;
  appendSGR(seq, p);

  // Any of these needs the line layout. Text with no tab, CR or LF and none of them takes the fast
  // path below.
  const bool framed = pad_[0] || pad_[1] || pad_[2] || pad_[3] || margin_[0] || margin_[1] ||
                      margin_[2] || margin_[3] || hasBorder() || width_ || height_ || maxWidth_ ||
                      maxHeight_;
  const bool plainText = text.find_first_of("\n\t\r") == std::string_view::npos;
  if (!framed && plainText) {
    std::string out;
    out.reserve(seq.size() + text.size() + kReset.size());
    appendStyled(out, seq, text);
    return out;
  }

  // Tabs as four spaces, carriage returns dropped, and for inline styles no line breaks.
  std::string str;
  str.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      str.append("    ");
    } else if (c == '\r' || (c == '\n' && inline_)) {
      continue;
    } else {
      str.push_back(c);
    }
  }
  // Width includes padding, so text wraps at the inner width. Width 20 with padding 2 on each side
  // wraps at 16. A non-positive inner width skips wrapping.
  if (width_ > 0 && !inline_) {
    int wrapAt = width_ - pad_[1] - pad_[3];
    if (wrapAt > 0 && term::Width(str) > wrapAt) str = Wrap(str, wrapAt);
  }

  std::vector<Line> lines;
  for (auto& l : Lines(str)) {
    int w = term::Width(l);
    // Each line gets its own sequence and reset, so attributes never run into padding, border or
    // margin cells. Empty lines stay bare.
    if (seq.empty() || l.empty()) {
      lines.push_back({std::move(l), w});
    } else {
      std::string styled;
      styled.reserve(seq.size() + l.size() + kReset.size());
      appendStyled(styled, seq, l);
      lines.push_back({std::move(styled), w});
    }
  }

  // Whitespace that the style adds carries its background.
  const std::string wsSeq = bg_.empty() ? std::string() : sgrFor(Color(), bg_, p);
  auto spaces = [&](int n) {
    std::string s;
    if (n <= 0) return s;
    std::string blank(static_cast<size_t>(n), ' ');
    appendStyled(s, wsSeq, blank);
    return s;
  };

  if (!inline_) {
    if (pad_[1] > 0 || pad_[3] > 0) {
      std::string left = spaces(pad_[3]), right = spaces(pad_[1]);
      for (auto& l : lines) {
        l.text = left + l.text + right;
        l.width += pad_[1] + pad_[3];
      }
    }
    // Vertical padding lines start empty with width 0. Alignment below fills them to the block
    // width.
    lines.insert(lines.begin(), static_cast<size_t>(pad_[0]), Line{std::string(), 0});
    lines.insert(lines.end(), static_cast<size_t>(pad_[2]), Line{std::string(), 0});
    if (height_ > static_cast<int>(lines.size())) {
      size_t gap = static_cast<size_t>(height_) - lines.size();
      // Height 5 with 2 lines gives gap 3. Top puts 0 lines above, Bottom 3, and any other
      // position 1 above and 2 below.
      size_t top = valign_ == Position::Top ? 0 : valign_ == Position::Bottom ? gap : gap / 2;
      lines.insert(lines.begin(), top, Line{std::string(), 0});
      lines.insert(lines.end(), gap - top, Line{std::string(), 0});
    }
  }

  int blockW = 0;
  for (const auto& l : lines) blockW = std::max(blockW, l.width);
  // A single line with no Width keeps its own width. Otherwise every line is filled to the widest
  // line or width_. Centred, a 7-cell line in a 10-cell block gets 1 space left and 2 right.
  if (lines.size() > 1 || width_ > 0) {
    blockW = std::max(blockW, width_);
    for (auto& l : lines) {
      int gap = blockW - l.width;
      if (gap <= 0) continue;
      int left = align_ == Position::Left ? 0 : align_ == Position::Right ? gap : gap / 2;
      l.text = spaces(left) + l.text + spaces(gap - left);
      l.width = blockW;
    }
  }

  if (!inline_ && hasBorder()) {
    const BorderGlyphs& g = glyphs();
    const std::string bseq = sgrFor(borderFg_, borderBg_, p);
    const bool top = borderSides_ & 1, right = borderSides_ & 2, bottom = borderSides_ & 4,
               left = borderSides_ & 8;
    auto edge = [&](const std::string& l, const std::string& mid, const std::string& r) {
      std::string e;
      if (left) e.append(glyph(l));
      // The horizontal edge spans blockW cells, and corners are added only where the matching side
      // is drawn.
      e.append(repeatTo(glyph(mid), blockW));
      if (right) e.append(glyph(r));
      std::string out;
      appendStyled(out, bseq, e);
      return out;
    };
    std::string leftG, rightG;
    appendStyled(leftG, bseq, glyph(g.left));
    appendStyled(rightG, bseq, glyph(g.right));
    for (auto& l : lines) {
      std::string t;
      t.reserve(leftG.size() + l.text.size() + rightG.size() + 8);
      if (left) t.append(leftG);
      t.append(l.text);
      appendSpacesTo(t, blockW - l.width);
      if (right) t.append(rightG);
      l.text = std::move(t);
      // Each drawn side glyph adds one cell, matching GetHorizontalBorderSize.
      l.width = blockW + (left ? 1 : 0) + (right ? 1 : 0);
    }
    int outerW = blockW + (left ? 1 : 0) + (right ? 1 : 0);
    if (top) lines.insert(lines.begin(), Line{edge(g.topLeft, g.top, g.topRight), outerW});
    if (bottom) lines.push_back(Line{edge(g.bottomLeft, g.bottom, g.bottomRight), outerW});
    blockW = outerW;
  }

  if (!inline_ && (margin_[0] || margin_[1] || margin_[2] || margin_[3])) {
    // Margins are plain spaces with no background, unlike padding.
    std::string left(static_cast<size_t>(margin_[3]), ' ');
    for (auto& l : lines) {
      std::string t;
      t.reserve(left.size() + l.text.size() + static_cast<size_t>(margin_[1] + blockW - l.width));
      t.append(left);
      t.append(l.text);
      // The right margin plus any shortfall to blockW, so every line ends at the same column.
      appendSpacesTo(t, margin_[1] + blockW - l.width);
      l.text = std::move(t);
    }
    int outerW = blockW + margin_[1] + margin_[3];
    std::string blank(static_cast<size_t>(outerW), ' ');
    // Top and bottom margins are full-width blank lines.
    lines.insert(lines.begin(), static_cast<size_t>(margin_[0]), Line{blank, outerW});
    lines.insert(lines.end(), static_cast<size_t>(margin_[2]), Line{blank, outerW});
  }

  // MaxHeight keeps the first lines, so it cuts the bottom border and margins first.
  if (maxHeight_ > 0 && static_cast<int>(lines.size()) > maxHeight_) {
    lines.resize(static_cast<size_t>(maxHeight_));
  }
  std::string out;
  size_t total = 0;
  for (const auto& l : lines) total += l.text.size() + 1;
  out.reserve(total);
  for (size_t k = 0; k < lines.size(); k++) {
    if (k > 0) out.push_back('\n');
    // The stored cell width decides the cut. Truncate then works on the styled text.
    if (maxWidth_ > 0 && lines[k].width > maxWidth_) {
      out.append(Truncate(lines[k].text, maxWidth_, ""));
    } else {
      out.append(lines[k].text);
    }
  }
  return out;
}

}  // namespace term
