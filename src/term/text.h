#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term {

// Where a block sits along an axis. Top is Left and Bottom is Right.
enum class Position { Left = 0, Center = 1, Right = 2, Top = Left, Bottom = Right };

// All functions here are ANSI-aware: escape sequences take no cells and are kept where
// text is kept. Cells are counted per grapheme cluster (wide characters take two).

// Cells of the widest line.
int Width(std::string_view s);
// Number of lines (1 for the empty text).
int Height(std::string_view s);

// The text without escape sequences.
std::string StripANSI(std::string_view s);

// Each line cut so that it, tail included, fits in width cells; lines that fit are kept as
// they are. Escape sequences after the cut are kept, so styling still closes.
std::string Truncate(std::string_view s, int width, std::string_view tail);
// The same with the ellipsis of the symbols in use ("…", or "..." on an ASCII terminal).
std::string Truncate(std::string_view s, int width);

// Word wrap to width cells; words longer than width are broken. Existing line breaks are
// kept. Styling active at a break is closed before it and reopened after it.
std::string Wrap(std::string_view s, int width);

// Each line filled with spaces on the right (left) to width cells; wider lines unchanged.
std::string PadRight(std::string_view s, int width);
std::string PadLeft(std::string_view s, int width);

// Blocks side by side (aligned along the vertical axis by pos: Top/Center/Bottom), or one
// under the other (aligned horizontally by pos: Left/Center/Right). Every line of a block
// is padded to the block's width.
std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks);
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks);

// The block placed in a width x height area filled with spaces; a block larger than the
// area is left as it is along that axis.
std::string Place(int width, int height, Position h, Position v, std::string_view block);
std::string PlaceHorizontal(int width, Position h, std::string_view block);
std::string PlaceVertical(int height, Position v, std::string_view block);

// The lines of the text ("a\nb" -> {"a","b"}; "" -> {""}).
std::vector<std::string> Lines(std::string_view s);

// Unicode case folding ("Straße" and "STRASSE" both give "strasse"), for comparing what a
// user typed with labels and names regardless of case. Invalid UTF-8 bytes are kept as
// they are. Every filter and matcher folds both sides with this.
std::string FoldCase(std::string_view s);
// True when a and b are the same text once both are folded with FoldCase.
bool EqualFold(std::string_view a, std::string_view b);

// Outside text made harmless for the terminal: every escape sequence (as a whole), C0
// control (and \n unless keepNewlines), DEL, C1 control (U+0080..U+009F), bidirectional
// control (U+202A..U+202E, U+2066..U+2069) and invalid UTF-8 byte becomes U+FFFD. Valid text comes
// back unchanged.
std::string Sanitize(std::string_view s, bool keepNewlines = false);

}  // namespace term
