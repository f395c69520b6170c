#include "base/json_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

namespace tallybrook::base::json {

Writer::Writer(bool pretty, bool escapeHTML) : pretty_(pretty), escapeHTML_(escapeHTML) {
  out_.resize(1 << 10);
}
Writer::~Writer() = default;

// The separator before a value: a comma between elements or members, a colon after a key, and
// in pretty output a line break and the indent of the level.
void Writer::prefix() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.inArray || atKey()) {
    if (pretty_) {
      newline(levels_.size() * 2, level.count > 0);
    } else if (level.count > 0) {
      put(',');
    }
  } else if (pretty_) {
    put(std::string_view(": "));
  } else {
    put(':');
  }
  ++level.count;
}

// A line break (after a comma when asked) and indent spaces, the spaces stored sixteen at a
// time into the room after the text. The first form writes at p, which has room for indent + 18
// bytes, and returns where the indent ends.
char* Writer::newline(char* p, size_t indent, bool comma) {
  static constexpr char kSpaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (comma) *p++ = ',';
  *p++ = '\n';
  for (size_t k = 0; k < indent; k += sizeof kSpaces) std::memcpy(p + k, kSpaces, sizeof kSpaces);
  return p + indent;
}
void Writer::newline(size_t indent, bool comma) {
  char* const start = room(indent + 18);
  used_ += static_cast<size_t>(newline(start, indent, comma) - start);
}

void Writer::close(char bracket) {
  const bool empty = levels_.back().count == 0;
  levels_.pop_back();
  if (pretty_ && !empty) newline(levels_.size() * 2, false);
  put(bracket);
  flushFull();
}

namespace {

// What each byte becomes inside a JSON string: 0 for itself, otherwise the letter after the
// backslash ('u' for the \u00XX form). The second table also escapes <, > and &.
struct EscapeTables {
  char plain[256] = {};
  char html[256] = {};
  constexpr EscapeTables() {
    for (int c = 0; c < 0x20; ++c) plain[c] = 'u';
    plain[static_cast<unsigned char>('\b')] = 'b';
    plain[static_cast<unsigned char>('\t')] = 't';
    plain[static_cast<unsigned char>('\n')] = 'n';
    plain[static_cast<unsigned char>('\f')] = 'f';
    plain[static_cast<unsigned char>('\r')] = 'r';
    plain[static_cast<unsigned char>('"')] = '"';
    plain[static_cast<unsigned char>('\\')] = '\\';
    for (int c = 0; c < 256; ++c) html[c] = plain[c];
    html[static_cast<unsigned char>('<')] = 'u';
    html[static_cast<unsigned char>('>')] = 'u';
    html[static_cast<unsigned char>('&')] = 'u';
  }
};
constexpr EscapeTables kEscapes;

}  // namespace

// A JSON string: quotes, backslashes and control bytes escaped; other bytes as they are. Runs
// of plain bytes, nearly all of a list's text, are checked and copied sixteen at a time (SSE2):
// each block is stored whole into the room after the text, and only its plain bytes are
// counted, so the copy needs no call and no length of its own.
void Writer::text(std::string_view s) {
  static constexpr char kHexUpper[] = "0123456789ABCDEF";
  static constexpr char kHexLower[] = "0123456789abcdef";
  const char* escapes = escapeHTML_ ? kEscapes.html : kEscapes.plain;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  put('"');
  size_t i = 0;
  for (;;) {
    // Room for the rest as it is, the closing quote and one block's overshoot.
    char* const start = room(n - i + 1 + 16);
    char* out = start;
#ifdef __SSE2__
    bool hit = false;
    for (; i + 16 <= n; i += 16, out += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      const unsigned found = escapeMask(block, escapeHTML_);
      if (found != 0) {
        const size_t plain = static_cast<size_t>(__builtin_ctz(found));
        i += plain;
        out += plain;
        hit = true;
        break;
      }
    }
    if (!hit)
#endif
      while (i < n && escapes[bytes[i]] == 0) *out++ = static_cast<char>(bytes[i++]);
    used_ += static_cast<size_t>(out - start);
    if (i == n) break;
    const unsigned char c = bytes[i++];
    const char e = escapes[c];
    if (e == 'u') {
      // Control bytes in capitals (\u001F), the HTML three in small letters (\u003c).
      const char* hex = c < 0x20 ? kHexUpper : kHexLower;
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0f]};
      put(std::string_view(u, sizeof u));
    } else {
      const char pair[2] = {'\\', e};
      put(std::string_view(pair, sizeof pair));
    }
  }
  put('"');
}

Writer& Writer::StartObject() {
  prefix();
  put('{');
  levels_.push_back({false, 0});
  return *this;
}
Writer& Writer::EndObject() {
  close('}');
  return *this;
}
Writer& Writer::StartArray() {
  prefix();
  put('[');
  levels_.push_back({true, 0});
  return *this;
}
Writer& Writer::EndArray() {
  close(']');
  return *this;
}
// Text that needs no escaping, in quotes at p; returns the end.
char* Writer::quoted(char* p, std::string_view plain) {
  *p++ = '"';
  std::memcpy(p, plain.data(), plain.size());
  p += plain.size();
  *p++ = '"';
  return p;
}

Writer& Writer::Key(Name key) {
  prefix();
  if (key.Plain()) {
    char* const start = room(key.Text().size() + 2);
    used_ += static_cast<size_t>(quoted(start, key.Text()) - start);
  } else {
    text(key.Text());
  }
  return *this;
}
Writer& Writer::Member(Name key, std::string_view s) {
  // Most of a record's members: the line break, indent and key go into the room in one go.
  if (!pretty_ || !key.Plain() || !atKey()) return Key(key).String(s);
  Level& level = levels_.back();
  const std::string_view k = key.Text();
  const size_t indent = levels_.size() * 2;
  char* const start = room(indent + 18 + k.size() + 4);
  char* p = quoted(newline(start, indent, level.count > 0), k);
  *p++ = ':';
  *p++ = ' ';
  used_ += static_cast<size_t>(p - start);
  level.count += 2;
  text(s);
  flushFull();
  return *this;
}
Writer& Writer::String(std::string_view s) {
  prefix();
  text(s);
  flushFull();
  return *this;
}
Writer& Writer::Int(int64_t n) {
  prefix();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;  // 24 bytes hold every 64-bit number
  put(std::string_view(buf, static_cast<size_t>(end - buf)));
  return *this;
}
Writer& Writer::Bool(bool b) {
  prefix();
  put(b ? "true" : "false");
  return *this;
}
Writer& Writer::Null() {
  prefix();
  put("null");
  return *this;
}

Writer& Writer::Copy(const Value& v) {
  if (v.IsObject()) {
    StartObject();
    for (const auto& [key, member] : v.Members()) Key(key).Copy(member);
    return EndObject();
  }
  if (v.IsArray()) {
    StartArray();
    for (size_t i = 0; i < v.Size(); ++i) Copy(v.At(i));
    return EndArray();
  }
  if (auto s = v.AsString()) return String(*s);
  if (auto b = v.AsBool()) return Bool(*b);
  if (auto n = v.AsInt64()) return Int(*n);
  if (auto d = v.AsDouble()) {
    prefix();
    put(fmt::format("{}", *d));
    return *this;
  }
  return Null();
}

void Writer::StreamTo(std::function<void(std::string_view)> sink, size_t chunk) {
  sink_ = std::move(sink);
  chunk_ = chunk;
  if (out_.size() < chunk + chunk / 4) out_.resize(chunk + chunk / 4);
}

void Writer::flush() {
  sink_(std::string_view(out_.data(), used_));
  used_ = 0;
}

void Writer::grow(size_t n) { out_.resize(std::max(out_.size() * 2, used_ + n)); }

std::string Writer::Take() {
  out_.resize(used_);
  used_ = 0;
  return std::exchange(out_, std::string());
}

}  // namespace tallybrook::base::json
