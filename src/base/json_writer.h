#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_bytes.h"

// Writing JSON text as a value is built, members in the order they are written.
namespace tallybrook::base::json {

// The key of a member. A key the program spells itself, a string literal, is checked when the
// program is compiled to need no escaping, and is then written as it is; any other key is
// escaped as a text is.
class Name {
 public:
  template <size_t N>
  consteval Name(const char (&literal)[N]) : text_(literal, N - 1), plain_(true) {
    for (size_t i = 0; i + 1 < N; ++i) {
      const char c = literal[i];
      // Not a constant expression, so a literal key that would need escaping does not compile.
      if (!StandsForItself(c) || c == '<' || c == '>' || c == '&') {
        throw "a literal key must need no escaping";
      }
    }
  }
  Name(std::string_view text) : text_(text) {}
  Name(const std::string& text) : text_(text) {}

  std::string_view Text() const { return text_; }
  bool Plain() const { return plain_; }

 private:
  std::string_view text_;
  bool plain_ = false;
};

// Writes JSON text into one buffer, as the value is built. Pretty output is indented by two
// blanks per level. With escapeHTML, <, > and & inside texts are written as \u003c, \u003e and
// \u0026, so the output can be pasted into HTML safely.
class Writer {
 public:
  explicit Writer(bool pretty = true, bool escapeHTML = false);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& StartObject();
  Writer& EndObject();
  Writer& StartArray();
  Writer& EndArray();
  Writer& Key(Name key);
  Writer& String(std::string_view s);
  Writer& Int(int64_t n);
  Writer& Bool(bool b);
  Writer& Null();
  // A parsed value as it is, members in their order; a number that is not a whole one of 64
  // bits as its nearest double.
  Writer& Copy(const Value& v);

  // Key + value shorthands.
  Writer& Member(Name key, std::string_view s);
  Writer& Member(Name key, const char* s) { return Member(key, std::string_view(s)); }
  Writer& Member(Name key, const std::string& s) { return Member(key, std::string_view(s)); }
  Writer& Member(Name key, int64_t n) { return Key(key).Int(n); }
  Writer& Member(Name key, bool b) { return Key(key).Bool(b); }
  Writer& Member(Name key, const std::optional<int64_t>& n) {
    Key(key);
    return n ? Int(*n) : Null();
  }

  // Hands the text to sink whenever at least chunk bytes are waiting, so that a long list
  // needs a buffer of about chunk bytes instead of the whole text. Take() returns the rest.
  void StreamTo(std::function<void(std::string_view)> sink, size_t chunk = 1 << 16);

  // The text written so far (not yet handed to a sink).
  std::string Take();

 private:
  // Whether the next value written is an object's key.
  bool atKey() const {
    return !levels_.empty() && !levels_.back().inArray && levels_.back().count % 2 == 0;
  }
  void prefix();
  char* newline(char* p, size_t indent, bool comma);
  static char* quoted(char* p, std::string_view plain);
  void newline(size_t indent, bool comma);
  void close(char bracket);
  void text(std::string_view s);
  void flushFull() {
    if (sink_ && used_ >= chunk_) flush();
  }
  void flush();
  // n writable bytes after the text, for writes that then count them in used_.
  char* room(size_t n) {
    if (out_.size() - used_ < n) grow(n);
    return out_.data() + used_;
  }
  void grow(size_t n);
  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    used_ += s.size();
  }

  // One open array or object: values written so far (an object counts keys and values).
  struct Level {
    bool inArray;
    size_t count;
  };
  // The text is out_'s first used_ bytes; the rest of out_ is room to write into, so that
  // writing a byte costs no length bookkeeping of the string's own.
  std::string out_;
  size_t used_ = 0;
  std::vector<Level> levels_;
  bool pretty_;
  bool escapeHTML_;
  std::function<void(std::string_view)> sink_;
  size_t chunk_ = 0;
};

}  // namespace tallybrook::base::json
