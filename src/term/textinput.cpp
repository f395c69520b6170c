#include "term/textinput.h"

#include <utf8proc.h>

#include <algorithm>

#include "term/color.h"
#include "term/text.h"

namespace term {

namespace {

// The cursor on a terminal without attributes.
constexpr std::string_view kCursorBar = "|";

// Typed or pasted text made fit for one line: line breaks and tabs become blanks, other
// control characters are dropped, invalid UTF-8 becomes U+FFFD.
std::string sanitize(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(in.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(in.size());
  bool lastCR = false;
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {
      c = 0xFFFD;
      n = 1;
    }
    p += n;
    left -= n;
    if (c == '\n' && lastCR) {
      lastCR = false;
      continue;  // "\r\n" is one break
    }
    lastCR = c == '\r';
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) continue;
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t len = utf8proc_encode_char(c, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
  }
  return out;
}

bool isBlank(std::string_view g) { return g == " "; }

// Appends to out where each extended grapheme cluster of s[from, to) starts (valid UTF-8).
void segment(const std::string& s, std::size_t from, std::size_t to,
             std::vector<std::size_t>& out) {
  const auto* base = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  const auto size = static_cast<utf8proc_ssize_t>(to);
  auto i = static_cast<utf8proc_ssize_t>(from);
  utf8proc_int32_t prev = -1;
  utf8proc_int32_t state = 0;
  while (i < size) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(base + i, size - i, &c);
    if (n <= 0) {
      c = 0xFFFD;
      n = 1;
    }
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, c, &state)) {
      out.push_back(static_cast<std::size_t>(i));
    }
    prev = c;
    i += n;
  }
}

}  // namespace

std::string_view TextInput::grapheme(std::size_t i) const {
  return std::string_view(value_).substr(starts_[i], byteAt(i + 1) - starts_[i]);
}

std::size_t TextInput::byteAt(std::size_t i) const {
  return i < starts_.size() ? starts_[i] : value_.size();
}

void TextInput::SetValue(const std::string& value) {
  value_ = sanitize(value);
  starts_.clear();
  segment(value_, 0, value_.size(), starts_);
  pos_ = starts_.size();
  offset_ = 0;
  scroll();
}

void TextInput::SetPosition(std::size_t pos) {
  pos_ = std::min(pos, starts_.size());
  scroll();
}

bool TextInput::insert(const std::string& text) {
  std::string clean = sanitize(text);
  if (clean.empty()) return false;
  const std::size_t at = byteAt(pos_);
  // The cluster before the cursor is segmented again with the new text, so combining marks
  // join the character before them; the clusters after the cursor stay as they were.
  const std::size_t redo = pos_ > 0 ? pos_ - 1 : 0;
  const std::size_t from = byteAt(redo);
  std::vector<std::size_t> tail(starts_.begin() + static_cast<std::ptrdiff_t>(pos_), starts_.end());
  value_.insert(at, clean);
  starts_.resize(redo);
  segment(value_, from, at + clean.size(), starts_);
  pos_ = starts_.size();
  for (std::size_t t : tail) starts_.push_back(t + clean.size());
  return true;
}

bool TextInput::eraseRange(std::size_t from, std::size_t to) {
  from = std::min(from, starts_.size());
  to = std::min(to, starts_.size());
  if (from >= to) return false;
  const std::size_t at = byteAt(from);
  const std::size_t bytes = byteAt(to) - at;
  value_.erase(at, bytes);
  starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(from),
                starts_.begin() + static_cast<std::ptrdiff_t>(to));
  for (std::size_t i = from; i < starts_.size(); ++i) starts_[i] -= bytes;
  if (pos_ > to) {
    pos_ -= to - from;
  } else if (pos_ > from) {
    pos_ = from;
  }
  return true;
}

std::size_t TextInput::wordStartBefore(std::size_t pos) const {
  if (echoMode != EchoMode::Normal) return 0;  // a hidden value is one word
  std::size_t i = pos;
  while (i > 0 && isBlank(grapheme(i - 1))) --i;
  while (i > 0 && !isBlank(grapheme(i - 1))) --i;
  return i;
}

std::size_t TextInput::wordEndAfter(std::size_t pos) const {
  const std::size_t n = starts_.size();
  if (echoMode != EchoMode::Normal) return n;
  std::size_t i = pos;
  while (i < n && isBlank(grapheme(i))) ++i;
  while (i < n && !isBlank(grapheme(i))) ++i;
  return i;
}

bool TextInput::Update(const KeyMsg& key) {
  if (!focused_) return false;
  bool changed = false;
  const std::string& k = key.name;
  if (key.paste) {
    changed = insert(key.text);
  } else if (k == "left" || k == "ctrl+b") {
    if (pos_ > 0) --pos_;
  } else if (k == "right" || k == "ctrl+f") {
    if (pos_ < starts_.size()) ++pos_;
  } else if (k == "home" || k == "ctrl+a") {
    pos_ = 0;
  } else if (k == "end" || k == "ctrl+e") {
    pos_ = starts_.size();
  } else if (k == "alt+left" || k == "ctrl+left" || k == "alt+b") {
    pos_ = wordStartBefore(pos_);
  } else if (k == "alt+right" || k == "ctrl+right" || k == "alt+f") {
    pos_ = wordEndAfter(pos_);
  } else if (k == "backspace" || k == "ctrl+h") {
    if (pos_ > 0) changed = eraseRange(pos_ - 1, pos_);
  } else if (k == "delete" || k == "ctrl+d") {
    changed = eraseRange(pos_, pos_ + 1);
  } else if (k == "ctrl+u") {
    changed = eraseRange(0, pos_);
  } else if (k == "ctrl+k") {
    changed = eraseRange(pos_, starts_.size());
  } else if (k == "ctrl+w" || k == "alt+backspace") {
    changed = eraseRange(wordStartBefore(pos_), pos_);
  } else if (k == "alt+d" || k == "alt+delete") {
    changed = eraseRange(pos_, wordEndAfter(pos_));
  } else if (!key.text.empty()) {
    changed = insert(key.text);
  }
  scroll();
  return changed;
}

int TextInput::cellsOf(std::size_t i) const {
  if (i >= starts_.size()) return 1;  // the cursor cell after the text
  switch (echoMode) {
    case EchoMode::Normal:
      return Width(grapheme(i));
    case EchoMode::Password:
      return Width(echoCharacter);
    case EchoMode::None:
      return 0;
  }
  return 0;
}

void TextInput::scroll() {
  if (width <= 0) {
    offset_ = 0;
    return;
  }
  if (offset_ > pos_) offset_ = pos_;
  // The character under the cursor (or the cell after the text) must be on screen: start at
  // the earliest cluster, not before the current start, from which it still fits.
  int cells = cellsOf(pos_);
  std::size_t first = pos_;
  while (first > offset_ && cells + cellsOf(first - 1) <= width) cells += cellsOf(--first);
  offset_ = first;
  // Use the room freed by a deletion: pull earlier text back into view.
  const std::size_t last = starts_.size();  // the cell after the text
  int shown = 0;
  for (std::size_t i = offset_; i <= last && shown <= width; ++i) shown += cellsOf(i);
  while (offset_ > 0 && shown + cellsOf(offset_ - 1) <= width) shown += cellsOf(--offset_);
}

std::string TextInput::View() const {
  std::string out = promptStyle.Render(prompt);
  Style cursor = cursorStyle.Reverse(true);
  // Without any attributes a reversed cell is invisible: the cursor becomes a bar of its own.
  const bool bar = CurrentProfile() == Profile::Ascii;

  if (starts_.empty()) {
    if (placeholder.empty()) {
      if (focused_) out += bar ? std::string(kCursorBar) : cursor.Render(" ");
      return out;
    }
    std::string ph = placeholder;
    if (width > 0) ph = Truncate(ph, width, "");
    if (!focused_) return out + placeholderStyle.Render(ph);
    if (bar) return out + std::string(kCursorBar) + placeholderStyle.Render(ph);
    std::vector<std::size_t> parts;
    segment(ph, 0, ph.size(), parts);
    const std::size_t split = parts.size() > 1 ? parts[1] : ph.size();
    out += cursor.Render(parts.empty() ? std::string(" ") : ph.substr(0, split));
    if (split < ph.size()) out += placeholderStyle.Render(ph.substr(split));
    return out;
  }

  auto shown = [&](std::size_t i) -> std::string {
    switch (echoMode) {
      case EchoMode::Normal:
        return std::string(grapheme(i));
      case EchoMode::Password:
        return echoCharacter;
      case EchoMode::None:
        return "";
    }
    return "";
  };

  std::string head;  // before the cursor
  std::string under;
  std::string tail;  // after the cursor
  int used = 0;
  // A blurred input shows the start of its value.
  std::size_t i = focused_ ? offset_ : 0;
  for (; i < starts_.size(); ++i) {
    int w = cellsOf(i);
    if (width > 0 && used + w > width) break;
    used += w;
    if (focused_ && i == pos_) {
      under = shown(i);
    } else if (i < pos_ || !focused_) {
      head += shown(i);
    } else {
      tail += shown(i);
    }
  }
  if (!head.empty()) out += textStyle.Render(head);
  if (focused_) {
    if (bar) {
      out += kCursorBar;
      // The bar takes a cell of its own: the text after it gives one up to stay in bounds.
      if (width > 0 && !under.empty() && used + 1 > width) {
        if (tail.empty()) {
          under.clear();
        } else {
          tail = Truncate(tail, Width(tail) - 1, "");
        }
      }
      out += textStyle.Render(under);
    } else if (pos_ >= starts_.size()) {
      out += cursor.Render(" ");
    } else {
      out += cursor.Render(under.empty() ? " " : under);
    }
  }
  if (!tail.empty()) out += textStyle.Render(tail);
  return out;
}

}  // namespace term
