/*
 * Formats text for messages: Quote walks the input one UTF-8 sequence at a time through decodeRune
 * and escapes what could hide or garble a message, and Clip counts code points with the same
 * decoding; the rest are byte-wise ASCII helpers. Invalid bytes are taken one at a time, so
 * malformed input never stops either walk.
 */
#include "base/quote.h"

#include <fmt/format.h>

#include <cstdint>

namespace tallybrook::base {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not valid.
size_t decodeRune(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so the loop below never reads past s.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, such as C0 80 giving 0, below the two-byte minimum of 0x80, as well as
  // code points above 0x10FFFF and UTF-16 surrogates.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t n = decodeRune(s, i, cp);
    // An invalid byte is written as a hex escape and skipped alone, so 0xFF becomes \xff and
    // decoding resumes at the next byte.
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      // Invisible and direction-changing characters (C1 controls, line and paragraph separators,
      // the byte order mark, zero-width and bidi marks) are escaped so they cannot disguise the
      // message.
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += fmt::format("\\x{:02x}", cp);
        } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF ||
                   (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
                   (cp >= 0x2066 && cp <= 0x2069)) {
          out += cp > 0xFFFF ? fmt::format("\\U{:08x}", cp) : fmt::format("\\u{:04x}", cp);
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string Clip(std::string_view s, size_t max) {
  if (max == 0) return "";
  size_t i = 0;
  size_t count = 0;
  size_t keep = 0;  // bytes of the first max - 1 code points
  while (i < s.size()) {
    // keep is taken once max - 1 code points are passed, leaving room for the ellipsis: with max 3
    // and "abcd", keep becomes 2, the fourth code point makes count 4 > 3, and the result is
    // "ab…", while "abc" comes back whole.
    if (count == max - 1) keep = i;
    uint32_t cp = 0;
    const size_t n = decodeRune(s, i, cp);
    // An invalid byte counts as one code point.
    i += n == 0 ? 1 : n;
    if (++count > max) return std::string(s.substr(0, keep)) + "…";
  }
  return std::string(s);
}

std::string OneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n' && s[i] != '\r') {
      out += s[i];
      continue;
    }
    while (i + 1 < s.size() && (s[i + 1] == '\n' || s[i + 1] == '\r')) ++i;
    // The loop above swallows the rest of the run, so a, CR, LF, LF, b becomes "a b".
    out += ' ';
  }
  return out;
}

std::string QuoteInput(std::string_view s) { return Quote(Clip(s)); }

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace tallybrook::base
