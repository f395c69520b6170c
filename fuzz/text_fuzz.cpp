// The text functions: cutting and wrapping never give a line wider than asked, padding,
// joining and placing give exactly the width and height they promise, and every result agrees
// with Width of itself.
#include <algorithm>

#include "fuzz.h"
#include "term/text.h"

namespace {

using term::Position;
using term::Width;

int widest(const std::vector<std::string>& lines) {
  int w = 0;
  for (const auto& l : lines) w = std::max(w, Width(l));
  return w;
}

// Text without escape sequences, spaces and line breaks: what wrapping must keep.
std::string ink(std::string_view s) {
  std::string out;
  for (char c : term::StripANSI(s)) {
    if (c != ' ' && c != '\n') out.push_back(c);
  }
  return out;
}

void checkCut(std::string_view s, int width, std::string_view tail, const std::string& input) {
  const std::string cut = term::Truncate(s, width, tail);
  if (width <= 0) {
    FUZZ_CHECK(cut.empty(), input);
    return;
  }
  const auto in = term::Lines(s);
  const auto out = term::Lines(cut);
  FUZZ_CHECK(in.size() == out.size(), input);
  for (size_t i = 0; i < in.size(); ++i) {
    FUZZ_CHECK(Width(out[i]) <= width, input + " line " + fuzz::Show(out[i]));
    if (Width(in[i]) <= width) FUZZ_CHECK(out[i] == in[i], input);
  }
}

void checkWrap(std::string_view s, int width, const std::string& input) {
  const std::string wrapped = term::Wrap(s, width);
  if (width <= 0) return;
  for (const auto& line : term::Lines(wrapped)) {
    // A single wide character cannot be split to fit in one cell.
    const int limit = width == 1 ? 2 : width;
    FUZZ_CHECK(Width(line) <= limit,
               input + " width " + std::to_string(width) + " line " + fuzz::Show(line));
  }
  FUZZ_CHECK(ink(wrapped) == ink(s), input + " wrapped to " + fuzz::Show(wrapped));
}

void checkPad(std::string_view s, int width, const std::string& input) {
  const auto in = term::Lines(s);
  for (bool left : {false, true}) {
    const std::string padded = left ? term::PadLeft(s, width) : term::PadRight(s, width);
    const auto out = term::Lines(padded);
    FUZZ_CHECK(in.size() == out.size(), input);
    for (size_t i = 0; i < in.size(); ++i) {
      FUZZ_CHECK(
          Width(out[i]) == std::max(width, Width(in[i])),
          input + (left ? " left " : " right ") + std::to_string(width) + " " + fuzz::Show(out[i]));
    }
  }
}

void checkJoin(const std::vector<std::string>& blocks, Position pos, const std::string& input) {
  int sum = 0, widestBlock = 0, tallest = 0;
  for (const auto& b : blocks) {
    sum += Width(b);
    widestBlock = std::max(widestBlock, Width(b));
    tallest = std::max(tallest, term::Height(b));
  }
  const std::string h = term::JoinHorizontal(pos, blocks);
  const std::string v = term::JoinVertical(pos, blocks);
  if (blocks.empty()) {
    FUZZ_CHECK(h.empty() && v.empty(), input);
    return;
  }
  FUZZ_CHECK(term::Height(h) == tallest, input);
  FUZZ_CHECK(Width(h) <= sum, input + " joined " + fuzz::Show(h));
  for (const auto& line : term::Lines(v)) {
    FUZZ_CHECK(Width(line) == widestBlock, input + " stacked line " + fuzz::Show(line));
  }
}

void checkPlace(std::string_view s, int width, int height, Position h, Position v,
                const std::string& input) {
  const std::string placed = term::Place(width, height, h, v, s);
  FUZZ_CHECK(term::Height(placed) == std::max(height, term::Height(s)), input);
  const int w = Width(s);
  FUZZ_CHECK(Width(placed) == std::max(width, w), input + " placed " + fuzz::Show(placed));
  if (w < width) {
    for (const auto& line : term::Lines(placed))
      FUZZ_CHECK(Width(line) == width, input + " line " + fuzz::Show(line));
  }
}

// Whether no line ends inside an unfinished escape sequence. Such a sequence swallows what is
// put after it (padding, a tail), on a terminal as in Width, so no layout can hold for it;
// styled text is always complete, and outside text is sanitized first.
bool complete(std::string_view s) {
  for (const auto& line : term::Lines(s)) {
    if (Width(line + " ") != Width(line) + 1) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t op = in.Byte();
  const int width = in.Byte() % 48;
  const int height = in.Byte() % 8;
  const auto pos = static_cast<Position>(op / 8 % 3);
  const auto vpos = static_cast<Position>(op / 32 % 3);
  const std::string_view s = in.Rest();
  if (!complete(s)) return 0;
  const std::string input = fuzz::Show(s);

  (void)term::Height(s);
  FUZZ_CHECK(Width(s) == widest(term::Lines(s)), input);
  switch (op % 5) {
    case 0:
      checkCut(s, width, op & 0x80 ? "" : "\u2026", input);
      break;
    case 1:
      checkWrap(s, width, input);
      break;
    case 2:
      checkPad(s, width, input);
      break;
    case 3: {
      std::vector<std::string> blocks;
      fuzz::Input parts(data + 3, size > 3 ? size - 3 : 0);
      while (!parts.Empty() && blocks.size() < 6) blocks.emplace_back(parts.Until('\t'));
      if (!std::all_of(blocks.begin(), blocks.end(),
                       [](const std::string& b) { return complete(b); }))
        break;
      checkJoin(blocks, pos, input);
      break;
    }
    default:
      checkPlace(s, width, height, pos, vpos, input);
  }
  return 0;
}
