#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

// The one wrapper around the JSON library: a read-only view of parsed values and a writer
// that keeps members in the order they are written. No other file includes RapidJSON.
namespace tallybrook::base::json {

// A view of one value inside a Document. A missing member reads as a Value for which
// Exists() is false; every typed accessor returns nullopt on a type mismatch.
class Value {
 public:
  Value() = default;

  bool Exists() const { return v_ != nullptr; }
  bool IsNull() const;
  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;
  bool IsNumber() const;
  bool IsBool() const;

  std::optional<std::string_view> AsString() const;
  // Whole numbers that fit in 64 bits; 1.7e9 or 3.0 are not whole numbers here.
  std::optional<int64_t> AsInt64() const;
  std::optional<bool> AsBool() const;
  // Any number, whole or not.
  std::optional<double> AsDouble() const;

  // Member of an object (missing, or not an object: a Value that does not exist).
  Value operator[](std::string_view key) const;
  // operator[] that looks at the member at position hint first, and leaves hint at the
  // position after the member found: reading members in the order they were written then
  // costs one comparison each.
  Value Find(std::string_view key, size_t& hint) const;
  // Elements of an array (0 for anything else).
  size_t Size() const;
  Value At(size_t i) const;
  // Members of an object in document order.
  std::vector<std::pair<std::string_view, Value>> Members() const;

 private:
  friend class Document;
  friend struct ValueOf;  // makes views of parsed values inside json.cpp
  explicit Value(const void* v) : v_(v) {}
  const void* v_ = nullptr;
};

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  Value Root() const;

 private:
  friend Result<Document> Parse(std::string_view text);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses one JSON text. Malformed or deeply nested input fails as a value (the parser is
// iterative, so depth cannot exhaust the stack). An empty text is a failure.
Result<Document> Parse(std::string_view text);

// The texts of the elements of a JSON text whose top level is an array (null: no elements),
// found without parsing them, so that a reader can parse and keep one element at a time
// instead of a tree of the whole text. Only the array's own frame is checked here (brackets,
// commas, strings); each element is checked when it is parsed.
Result<std::vector<std::string_view>> ArrayElements(std::string_view text);

// Parses the elements of a JSON text whose top level is an array (null: no elements) one at a
// time. start is told the number of elements first; each sees every element in order, and its
// failure ends the walk. Only one element's text and tree exist at once, in memory reused from
// one element to the next.
Result<void> ParseEach(std::string_view text, const std::function<void(size_t)>& start,
                       const std::function<Result<void>(const Value&)>& each);

// Whether a byte stands for itself inside a JSON string: not a quote, a backslash or a control
// byte.
constexpr bool StandsForItself(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
}

// One member of an object read by ReadFlatObject: its key and its text, nullopt for null.
struct FlatMember {
  static constexpr size_t kUnexpected = static_cast<size_t>(-1);
  std::string_view key;
  std::optional<std::string_view> text;
  // Where the key is among the keys the reader was told to expect; kUnexpected if it is not.
  size_t expected = kUnexpected;
};

// The keys a record of one kind has, in the order they are usually sent, for ReadFlatObject:
// string literals without quotes, backslashes or control bytes (checked as it is built, so a
// wrong key does not compile).
class FlatKeys {
 public:
  static constexpr size_t kMax = 16;
  template <size_t N>
  consteval FlatKeys(const std::string_view (&keys)[N]) : count_(N) {
    static_assert(N <= kMax, "more keys than a FlatKeys holds");
    for (size_t k = 0; k < N; ++k) {
      const std::string_view key = keys[k];
      for (char c : key) {
        // Not a constant expression, so a key that would need escaping does not compile.
        if (!StandsForItself(c)) throw "key needs escaping";
      }
      Quoted& q = quoted_[k];
      q.key = key;
      // A key short enough is compared in one block of sixteen bytes with its quotes.
      if (key.size() + 2 <= sizeof q.bytes) {
        q.bytes[0] = '"';
        for (size_t b = 0; b < key.size(); ++b) q.bytes[b + 1] = key[b];
        q.bytes[key.size() + 1] = '"';
        q.mask = static_cast<uint16_t>((1u << (key.size() + 2)) - 1);
      }
    }
  }
  size_t size() const { return count_; }
  std::string_view operator[](size_t k) const { return quoted_[k].key; }
  // Whether the text at p, of n bytes, starts with key k in quotes.
  bool QuotedAt(const char* p, size_t n, size_t k) const;

 private:
  struct Quoted {
    std::string_view key;
    char bytes[16] = {};
    uint16_t mask = 0;  // the bytes of the quoted key; 0: too long for one block
  };
  Quoted quoted_[kMax] = {};
  size_t count_;
};

// Reads a JSON object at the start of text whose members' values are all texts or null, with
// no escapes in keys or texts: the shape of most records a service sends. The members, in
// their order, go to members (at most max of them) and their number to count. Returns the
// bytes the object took, or 0 when it is of another shape, has more members or is cut off; a
// parser then reads it, and reads the same texts where this one accepts. Nothing is changed or
// copied: the views point into text.
//
// With keys, a member whose key is the one after the last found in their order is recognised
// without scanning the key, and every member is told its key's place among them.
size_t ReadFlatObject(std::string_view text, FlatMember* members, size_t max, size_t& count,
                      const FlatKeys* keys = nullptr);

// A faster reader for elements of one shape, which a stream tries first on each element that
// lies whole in what it has read. Read(text) returns the bytes the element took, or 0 when it
// is not of that shape (the parser reads it then, and each sees it); the stream calls Deliver
// when the element turned out whole, to hand on what Read read.
class ElementShortcut {
 public:
  virtual ~ElementShortcut() = default;
  virtual size_t Read(std::string_view text) = 0;
  virtual Result<void> Deliver() = 0;
};

// Reads a JSON text whose top level is an array (null: no elements) as it arrives, in pieces
// of any size, and parses each element as soon as the piece that ends it is fed: a long list
// is read while it is still arriving, and only one element is held at a time, in memory reused
// from one element to the next. each sees every element in order (or the shortcut, when one is
// given, the elements it reads). The first failure, of the text or of each, is returned by that
// Feed and by every call after it.
class ElementStream {
 public:
  explicit ElementStream(std::function<Result<void>(const Value&)> each,
                         ElementShortcut* shortcut = nullptr);
  ~ElementStream();
  ElementStream(const ElementStream&) = delete;
  ElementStream& operator=(const ElementStream&) = delete;

  Result<void> Feed(std::string_view piece);
  // The text has ended: a failure when it was refused or the list was not closed.
  Result<void> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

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
