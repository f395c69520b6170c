#pragma once

#include <cstdint>
#include <memory>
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
};

// The glyphs of a predefined kind (None gives empty glyphs).
const BorderGlyphs& Glyphs(BorderKind kind);

// A text style: a value type whose builder methods return a modified copy. Rendering
// order: tabs expanded, wrap to the inner width, SGR per line, padding, height, width
// and alignment, border, margins, then MaxWidth/MaxHeight cuts. With Profile::Ascii the
// result has no escape sequences at all.
class Style {
 public:
  Style() = default;

  Style Foreground(Color c) const;
  Style Background(Color c) const;
  Style Bold(bool v = true) const;
  Style Faint(bool v = true) const;
  Style Italic(bool v = true) const;
  Style Underline(bool v = true) const;
  Style Reverse(bool v = true) const;
  Style Strikethrough(bool v = true) const;

  Style Padding(int all) const;
  Style Padding(int vertical, int horizontal) const;
  Style Padding(int top, int right, int bottom, int left) const;
  Style PaddingTop(int n) const;
  Style PaddingRight(int n) const;
  Style PaddingBottom(int n) const;
  Style PaddingLeft(int n) const;

  Style Margin(int all) const;
  Style Margin(int vertical, int horizontal) const;
  Style Margin(int top, int right, int bottom, int left) const;
  Style MarginTop(int n) const;
  Style MarginRight(int n) const;
  Style MarginBottom(int n) const;
  Style MarginLeft(int n) const;

  Style Border(BorderKind kind, bool top = true, bool right = true, bool bottom = true,
               bool left = true) const;
  Style Border(const BorderGlyphs& custom, bool top = true, bool right = true,
               bool bottom = true, bool left = true) const;
  Style BorderTop(bool v) const;
  Style BorderRight(bool v) const;
  Style BorderBottom(bool v) const;
  Style BorderLeft(bool v) const;
  Style BorderForeground(Color c) const;
  Style BorderBackground(Color c) const;

  // Width: minimum cells of the block including padding, excluding border and margins;
  // longer text is wrapped to the inner width. MaxWidth/MaxHeight cut the finished block.
  Style Width(int n) const;
  Style Height(int n) const;
  Style MaxWidth(int n) const;
  Style MaxHeight(int n) const;
  Style Align(Position horizontal) const;
  Style AlignVertical(Position vertical) const;
  // Inline: line breaks removed; padding, margins, border and height ignored.
  Style Inline(bool v = true) const;

  // Copies onto this style those properties that are set in other and not here.
  Style Inherit(const Style& other) const;

  std::string Render(std::string_view text) const;

  // Getters.
  Color GetForeground() const { return fg_; }
  Color GetBackground() const { return bg_; }
  bool GetBold() const { return attrs_ & kBold; }
  bool GetFaint() const { return attrs_ & kFaint; }
  bool GetItalic() const { return attrs_ & kItalic; }
  bool GetUnderline() const { return attrs_ & kUnderline; }
  bool GetReverse() const { return attrs_ & kReverse; }
  int GetPaddingTop() const { return pad_[0]; }
  int GetPaddingRight() const { return pad_[1]; }
  int GetPaddingBottom() const { return pad_[2]; }
  int GetPaddingLeft() const { return pad_[3]; }
  int GetMarginTop() const { return margin_[0]; }
  int GetMarginRight() const { return margin_[1]; }
  int GetMarginBottom() const { return margin_[2]; }
  int GetMarginLeft() const { return margin_[3]; }
  int GetHorizontalPadding() const { return pad_[1] + pad_[3]; }
  int GetVerticalPadding() const { return pad_[0] + pad_[2]; }
  int GetHorizontalMargins() const { return margin_[1] + margin_[3]; }
  int GetVerticalMargins() const { return margin_[0] + margin_[2]; }
  int GetHorizontalBorderSize() const;
  int GetVerticalBorderSize() const;
  // Padding + border + margins: what Render adds around the text.
  int GetHorizontalFrameSize() const;
  int GetVerticalFrameSize() const;
  BorderKind GetBorderKind() const { return borderKind_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetMaxWidth() const { return maxWidth_; }
  int GetMaxHeight() const { return maxHeight_; }
  Position GetAlign() const { return align_; }
  Position GetAlignVertical() const { return valign_; }
  bool GetInline() const { return inline_; }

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
    pAttrBase = 1u << 16,  // pAttrBase << bit index of an Attr
  };
  Style withAttr(uint8_t attr, bool v) const;
  const BorderGlyphs& glyphs() const;
  std::string sgr(Profile p) const;

  Color fg_, bg_, borderFg_, borderBg_;
  uint8_t attrs_ = 0;
  uint32_t set_ = 0;
  int pad_[4] = {0, 0, 0, 0};     // top right bottom left
  int margin_[4] = {0, 0, 0, 0};  // top right bottom left
  BorderKind borderKind_ = BorderKind::None;
  bool borderSides_[4] = {true, true, true, true};
  std::shared_ptr<const BorderGlyphs> custom_;
  int width_ = 0, height_ = 0, maxWidth_ = 0, maxHeight_ = 0;
  Position align_ = Position::Left, valign_ = Position::Top;
  bool inline_ = false;
};

}  // namespace term
