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

// Valid UTF-8 split into extended grapheme clusters.
std::vector<std::string> graphemes(const std::string& s) {
  std::vector<std::string> out;
  const auto* base = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t size = static_cast<utf8proc_ssize_t>(s.size());
  utf8proc_ssize_t i = 0;
  utf8proc_int32_t prev = -1;
  utf8proc_int32_t state = 0;
  std::size_t start = 0;
  while (i < size) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(base + i, size - i, &c);
    if (n <= 0) {
      c = 0xFFFD;
      n = 1;
    }
    if (prev >= 0 && utf8proc_grapheme_break_stateful(prev, c, &state)) {
      out.push_back(s.substr(start, static_cast<std::size_t>(i) - start));
      start = static_cast<std::size_t>(i);
    }
    prev = c;
    i += n;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

bool isBlank(const std::string& g) { return g == " "; }

}  // namespace

void TextInput::SetValue(const std::string& value) {
  chars_ = graphemes(sanitize(value));
  rebuildValue();
  pos_ = chars_.size();
  offset_ = 0;
  scroll();
}

void TextInput::SetPosition(std::size_t pos) {
  pos_ = std::min(pos, chars_.size());
  scroll();
}

void TextInput::rebuildValue() {
  value_.clear();
  for (const auto& g : chars_) value_ += g;
}

void TextInput::insert(const std::string& text) {
  std::string clean = sanitize(text);
  if (clean.empty()) return;
  // Re-segment around the cursor so combining marks join the character before them.
  std::string before;
  for (std::size_t i = 0; i < pos_; ++i) before += chars_[i];
  std::string after;
  for (std::size_t i = pos_; i < chars_.size(); ++i) after += chars_[i];
  auto head = graphemes(before + clean);
  auto tail = graphemes(after);
  chars_ = head;
  chars_.insert(chars_.end(), tail.begin(), tail.end());
  pos_ = head.size();
  rebuildValue();
}

void TextInput::eraseRange(std::size_t from, std::size_t to) {
  from = std::min(from, chars_.size());
  to = std::min(to, chars_.size());
  if (from >= to) return;
  chars_.erase(chars_.begin() + static_cast<std::ptrdiff_t>(from),
               chars_.begin() + static_cast<std::ptrdiff_t>(to));
  if (pos_ > to) {
    pos_ -= to - from;
  } else if (pos_ > from) {
    pos_ = from;
  }
  rebuildValue();
}

std::size_t TextInput::wordStartBefore(std::size_t pos) const {
  if (echoMode != EchoMode::Normal) return 0;  // a hidden value is one word
  std::size_t i = pos;
  while (i > 0 && isBlank(chars_[i - 1])) --i;
  while (i > 0 && !isBlank(chars_[i - 1])) --i;
  return i;
}

std::size_t TextInput::wordEndAfter(std::size_t pos) const {
  if (echoMode != EchoMode::Normal) return chars_.size();
  std::size_t i = pos;
  while (i < chars_.size() && isBlank(chars_[i])) ++i;
  while (i < chars_.size() && !isBlank(chars_[i])) ++i;
  return i;
}

bool TextInput::Update(const KeyMsg& key) {
  if (!focused_) return false;
  const std::string before = value_;
  const std::string& k = key.name;
  if (key.paste) {
    insert(key.text);
  } else if (k == "left" || k == "ctrl+b") {
    if (pos_ > 0) --pos_;
  } else if (k == "right" || k == "ctrl+f") {
    if (pos_ < chars_.size()) ++pos_;
  } else if (k == "home" || k == "ctrl+a") {
    pos_ = 0;
  } else if (k == "end" || k == "ctrl+e") {
    pos_ = chars_.size();
  } else if (k == "alt+left" || k == "ctrl+left" || k == "alt+b") {
    pos_ = wordStartBefore(pos_);
  } else if (k == "alt+right" || k == "ctrl+right" || k == "alt+f") {
    pos_ = wordEndAfter(pos_);
  } else if (k == "backspace" || k == "ctrl+h") {
    if (pos_ > 0) eraseRange(pos_ - 1, pos_);
  } else if (k == "delete" || k == "ctrl+d") {
    eraseRange(pos_, pos_ + 1);
  } else if (k == "ctrl+u") {
    eraseRange(0, pos_);
  } else if (k == "ctrl+k") {
    eraseRange(pos_, chars_.size());
  } else if (k == "ctrl+w" || k == "alt+backspace") {
    eraseRange(wordStartBefore(pos_), pos_);
  } else if (k == "alt+d" || k == "alt+delete") {
    eraseRange(pos_, wordEndAfter(pos_));
  } else if (!key.text.empty()) {
    insert(key.text);
  }
  scroll();
  return value_ != before;
}

int TextInput::cellsOf(std::size_t i) const {
  if (i >= chars_.size()) return 1;  // the cursor cell after the text
  switch (echoMode) {
    case EchoMode::Normal:
      return Width(chars_[i]);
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
  auto span = [&](std::size_t from, std::size_t toInclusive) {
    int cells = 0;
    for (std::size_t i = from; i <= toInclusive; ++i) cells += cellsOf(i);
    return cells;
  };
  // The character under the cursor (or the cell after the text) must be on screen.
  while (offset_ < pos_ && span(offset_, pos_) > width) ++offset_;
  // Use the room freed by a deletion: pull earlier text back into view.
  std::size_t last = std::max(pos_, chars_.size());
  while (offset_ > 0 && span(offset_ - 1, last) <= width) --offset_;
}

std::string TextInput::View() const {
  std::string out = promptStyle.Render(prompt);
  Style cursor = cursorStyle.Reverse(true);
  // Without any attributes a reversed cell is invisible: the cursor becomes a bar of its own.
  const bool bar = CurrentProfile() == Profile::Ascii;

  if (chars_.empty()) {
    if (placeholder.empty()) {
      if (focused_) out += bar ? std::string(kCursorBar) : cursor.Render(" ");
      return out;
    }
    std::string ph = placeholder;
    if (width > 0) ph = Truncate(ph, width, "");
    if (!focused_) return out + placeholderStyle.Render(ph);
    if (bar) return out + std::string(kCursorBar) + placeholderStyle.Render(ph);
    auto parts = graphemes(ph);
    std::string rest;
    for (std::size_t i = 1; i < parts.size(); ++i) rest += parts[i];
    out += cursor.Render(parts.empty() ? " " : parts[0]);
    if (!rest.empty()) out += placeholderStyle.Render(rest);
    return out;
  }

  auto shown = [&](std::size_t i) -> std::string {
    switch (echoMode) {
      case EchoMode::Normal:
        return chars_[i];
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
  for (; i < chars_.size(); ++i) {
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
    } else if (pos_ >= chars_.size()) {
      out += cursor.Render(" ");
    } else {
      out += cursor.Render(under.empty() ? " " : under);
    }
  }
  if (!tail.empty()) out += textStyle.Render(tail);
  return out;
}

}  // namespace term
