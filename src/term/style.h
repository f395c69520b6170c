#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/color.h"
#include "term/text.h"

namespace term {

enum class BorderKind { None, Normal, Rounded, Thick, Double, Hidden, Custom };

// The glyphs of a border; each should be one cell wide (empty counts as a space).
struct BorderGlyphs {
  std::string top, bottom, left, right;
  std::string topLeft, topRight, bottomLeft, bottomRight;
  friend bool operator==(const BorderGlyphs&, const BorderGlyphs&) = default;
};

// The glyphs of a predefined kind (None gives empty glyphs).
const BorderGlyphs& Glyphs(BorderKind kind);

// A text style: a small trivially-copyable value whose builder methods return a modified
// copy. The builders are constexpr, so package-level styles are constant-initialised and
// safe to use from any other static initialiser or thread.
//
// Render order: tabs expanded (4 spaces), "\r" dropped, wrap to the inner width, SGR per
// line, padding, height, width and alignment, border, margins, then MaxWidth/MaxHeight
// cuts. With Profile::Ascii the result has no escape sequences at all.
class Style {
 public:
  constexpr Style() = default;

  constexpr Style Foreground(Color c) const {
    Style s = with(pFg);
    s.fg_ = c;
    return s;
  }
  constexpr Style Background(Color c) const {
    Style s = with(pBg);
    s.bg_ = c;
    return s;
  }
  constexpr Style Bold(bool v = true) const { return withAttr(kBold, v); }
  constexpr Style Faint(bool v = true) const { return withAttr(kFaint, v); }
  constexpr Style Italic(bool v = true) const { return withAttr(kItalic, v); }
  constexpr Style Underline(bool v = true) const { return withAttr(kUnderline, v); }
  constexpr Style Reverse(bool v = true) const { return withAttr(kReverse, v); }
  constexpr Style Strikethrough(bool v = true) const { return withAttr(kStrike, v); }

  constexpr Style Padding(int all) const { return Padding(all, all, all, all); }
  constexpr Style Padding(int vertical, int horizontal) const {
    return Padding(vertical, horizontal, vertical, horizontal);
  }
  constexpr Style Padding(int top, int right, int bottom, int left) const {
    Style s = with(pPad);
    s.setBox(s.pad_, top, right, bottom, left);
    return s;
  }
  constexpr Style PaddingTop(int n) const {
    Style s = with(pPad);
    s.pad_[0] = nn(n);
    return s;
  }
  constexpr Style PaddingRight(int n) const {
    Style s = with(pPad);
    s.pad_[1] = nn(n);
    return s;
  }
  constexpr Style PaddingBottom(int n) const {
    Style s = with(pPad);
    s.pad_[2] = nn(n);
    return s;
  }
  constexpr Style PaddingLeft(int n) const {
    Style s = with(pPad);
    s.pad_[3] = nn(n);
    return s;
  }

  constexpr Style Margin(int all) const { return Margin(all, all, all, all); }
  constexpr Style Margin(int vertical, int horizontal) const {
    return Margin(vertical, horizontal, vertical, horizontal);
  }
  constexpr Style Margin(int top, int right, int bottom, int left) const {
    Style s = with(pMargin);
    s.setBox(s.margin_, top, right, bottom, left);
    return s;
  }
  constexpr Style MarginTop(int n) const {
    Style s = with(pMargin);
    s.margin_[0] = nn(n);
    return s;
  }
  constexpr Style MarginRight(int n) const {
    Style s = with(pMargin);
    s.margin_[1] = nn(n);
    return s;
  }
  constexpr Style MarginBottom(int n) const {
    Style s = with(pMargin);
    s.margin_[2] = nn(n);
    return s;
  }
  constexpr Style MarginLeft(int n) const {
    Style s = with(pMargin);
    s.margin_[3] = nn(n);
    return s;
  }

  constexpr Style Border(BorderKind kind, bool top = true, bool right = true, bool bottom = true,
                         bool left = true) const {
    Style s = with(pBorder);
    s.borderKind_ = kind == BorderKind::Custom ? BorderKind::None : kind;
    s.custom_ = nullptr;
    s.borderSides_ = sidesMask(top, right, bottom, left);
    return s;
  }
  // Custom glyphs are kept for the life of the process (equal sets are shared).
  Style Border(const BorderGlyphs& custom, bool top = true, bool right = true, bool bottom = true,
               bool left = true) const;
  constexpr Style BorderTop(bool v) const { return withSide(0, v); }
  constexpr Style BorderRight(bool v) const { return withSide(1, v); }
  constexpr Style BorderBottom(bool v) const { return withSide(2, v); }
  constexpr Style BorderLeft(bool v) const { return withSide(3, v); }
  constexpr Style BorderForeground(Color c) const {
    Style s = with(pBorderFg);
    s.borderFg_ = c;
    return s;
  }
  constexpr Style BorderBackground(Color c) const {
    Style s = with(pBorderBg);
    s.borderBg_ = c;
    return s;
  }

  // Width: minimum cells of the block including padding, excluding border and margins;
  // longer text is wrapped to the inner width. MaxWidth/MaxHeight cut the finished block.
  // 0 means unset.
  constexpr Style Width(int n) const {
    Style s = with(pWidth);
    s.width_ = nn(n);
    return s;
  }
  constexpr Style Height(int n) const {
    Style s = with(pHeight);
    s.height_ = nn(n);
    return s;
  }
  constexpr Style MaxWidth(int n) const {
    Style s = with(pMaxWidth);
    s.maxWidth_ = nn(n);
    return s;
  }
  constexpr Style MaxHeight(int n) const {
    Style s = with(pMaxHeight);
    s.maxHeight_ = nn(n);
    return s;
  }
  constexpr Style Align(Position horizontal) const {
    Style s = with(pAlign);
    s.align_ = horizontal;
    return s;
  }
  constexpr Style AlignVertical(Position vertical) const {
    Style s = with(pValign);
    s.valign_ = vertical;
    return s;
  }
  // Inline: line breaks removed; padding, margins, border and height ignored.
  constexpr Style Inline(bool v = true) const {
    Style s = with(pInline);
    s.inline_ = v;
    return s;
  }

  // This style with those properties that are set in other and not here copied in
  // (margins excepted, as in most styling libraries).
  Style Inherit(const Style& other) const;

  std::string Render(std::string_view text) const;

  constexpr Color GetForeground() const { return fg_; }
  constexpr Color GetBackground() const { return bg_; }
  constexpr Color GetBorderForeground() const { return borderFg_; }
  constexpr bool GetBold() const { return attrs_ & kBold; }
  constexpr bool GetFaint() const { return attrs_ & kFaint; }
  constexpr bool GetItalic() const { return attrs_ & kItalic; }
  constexpr bool GetUnderline() const { return attrs_ & kUnderline; }
  constexpr bool GetReverse() const { return attrs_ & kReverse; }
  constexpr bool GetStrikethrough() const { return attrs_ & kStrike; }
  constexpr int GetPaddingTop() const { return pad_[0]; }
  constexpr int GetPaddingRight() const { return pad_[1]; }
  constexpr int GetPaddingBottom() const { return pad_[2]; }
  constexpr int GetPaddingLeft() const { return pad_[3]; }
  constexpr int GetMarginTop() const { return margin_[0]; }
  constexpr int GetMarginRight() const { return margin_[1]; }
  constexpr int GetMarginBottom() const { return margin_[2]; }
  constexpr int GetMarginLeft() const { return margin_[3]; }
  constexpr int GetHorizontalPadding() const { return pad_[1] + pad_[3]; }
  constexpr int GetVerticalPadding() const { return pad_[0] + pad_[2]; }
  constexpr int GetHorizontalMargins() const { return margin_[1] + margin_[3]; }
  constexpr int GetVerticalMargins() const { return margin_[0] + margin_[2]; }
  constexpr bool GetBorderTop() const { return hasBorder() && (borderSides_ & 1); }
  constexpr bool GetBorderRight() const { return hasBorder() && (borderSides_ & 2); }
  constexpr bool GetBorderBottom() const { return hasBorder() && (borderSides_ & 4); }
  constexpr bool GetBorderLeft() const { return hasBorder() && (borderSides_ & 8); }
  // Borders are one cell thick.
  constexpr int GetHorizontalBorderSize() const { return GetBorderLeft() + GetBorderRight(); }
  constexpr int GetVerticalBorderSize() const { return GetBorderTop() + GetBorderBottom(); }
  // Padding + border + margins: what Render adds around the text.
  constexpr int GetHorizontalFrameSize() const {
    return GetHorizontalPadding() + GetHorizontalBorderSize() + GetHorizontalMargins();
  }
  constexpr int GetVerticalFrameSize() const {
    return GetVerticalPadding() + GetVerticalBorderSize() + GetVerticalMargins();
  }
  constexpr BorderKind GetBorderKind() const {
    return custom_ != nullptr ? BorderKind::Custom : borderKind_;
  }
  constexpr int GetWidth() const { return width_; }
  constexpr int GetHeight() const { return height_; }
  constexpr int GetMaxWidth() const { return maxWidth_; }
  constexpr int GetMaxHeight() const { return maxHeight_; }
  constexpr Position GetAlign() const { return align_; }
  constexpr Position GetAlignVertical() const { return valign_; }
  constexpr bool GetInline() const { return inline_; }

 private:
  enum Attr : uint8_t {
    kBold = 1,
    kFaint = 2,
    kItalic = 4,
    kUnderline = 8,
    kReverse = 16,
    kStrike = 32,
  };
  // Which properties were set explicitly (for Inherit).
  enum Prop : uint32_t {
    pFg = 1u << 0,
    pBg = 1u << 1,
    pPad = 1u << 2,
    pMargin = 1u << 3,
    pBorder = 1u << 4,
    pBorderFg = 1u << 5,
    pBorderBg = 1u << 6,
    pWidth = 1u << 7,
    pHeight = 1u << 8,
    pMaxWidth = 1u << 9,
    pMaxHeight = 1u << 10,
    pAlign = 1u << 11,
    pValign = 1u << 12,
    pInline = 1u << 13,
    pAttrShift = 16,  // attribute bit i is recorded as 1 << (pAttrShift + i)
  };

  static constexpr int nn(int n) { return n < 0 ? 0 : n; }
  static constexpr uint8_t sidesMask(bool t, bool r, bool b, bool l) {
    return static_cast<uint8_t>((t ? 1 : 0) | (r ? 2 : 0) | (b ? 4 : 0) | (l ? 8 : 0));
  }
  static constexpr void setBox(int* box, int t, int r, int b, int l) {
    box[0] = nn(t);
    box[1] = nn(r);
    box[2] = nn(b);
    box[3] = nn(l);
  }
  // A copy with prop marked as set. Not a template taking the change as a lambda: clang 14
  // cannot evaluate such an instantiation in a constant initialiser.
  constexpr Style with(uint32_t prop) const {
    Style s = *this;
    s.set_ |= prop;
    return s;
  }
  constexpr Style withAttr(uint8_t attr, bool v) const {
    Style s = *this;
    s.attrs_ = static_cast<uint8_t>(v ? (s.attrs_ | attr) : (s.attrs_ & ~attr));
    s.set_ |= static_cast<uint32_t>(attr) << pAttrShift;
    return s;
  }
  constexpr Style withSide(int i, bool v) const {
    Style s = *this;
    s.set_ |= pBorder;
    uint8_t bit = static_cast<uint8_t>(1u << i);
    s.borderSides_ = static_cast<uint8_t>(v ? (s.borderSides_ | bit) : (s.borderSides_ & ~bit));
    return s;
  }
  constexpr bool hasBorder() const { return borderKind_ != BorderKind::None || custom_ != nullptr; }
  const BorderGlyphs& glyphs() const;
  // The SGR sequence ("\x1b[1;38;2;...m") of the text attributes, or empty.
  void appendSGR(std::string& out, Profile p) const;

  Color fg_, bg_, borderFg_, borderBg_;
  uint8_t attrs_ = 0;
  uint8_t borderSides_ = 15;  // bits: top right bottom left
  BorderKind borderKind_ = BorderKind::None;
  Position align_ = Position::Left, valign_ = Position::Top;
  bool inline_ = false;
  uint32_t set_ = 0;
  int pad_[4] = {0, 0, 0, 0};     // top right bottom left
  int margin_[4] = {0, 0, 0, 0};  // top right bottom left
  int width_ = 0, height_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  const BorderGlyphs* custom_ = nullptr;
};

}  // namespace term
