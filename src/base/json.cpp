#include "base/json.h"

#include <fmt/format.h>

// RapidJSON skips blanks and scans strings sixteen bytes at a time with SSE2, which every
// x86-64 processor has. Its reads may go up to 15 bytes past the end of a text parsed in place,
// so every such text here is followed by that much padding (ElementParser).
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace tallybrook::base::json {
namespace {
const rapidjson::Value* rj(const void* v) { return static_cast<const rapidjson::Value*>(v); }
}  // namespace

struct ValueOf {
  static Value Make(const rapidjson::Value* v) { return Value(v); }
};

bool Value::IsNull() const { return v_ != nullptr && rj(v_)->IsNull(); }
bool Value::IsObject() const { return v_ != nullptr && rj(v_)->IsObject(); }
bool Value::IsArray() const { return v_ != nullptr && rj(v_)->IsArray(); }
bool Value::IsString() const { return v_ != nullptr && rj(v_)->IsString(); }
bool Value::IsNumber() const { return v_ != nullptr && rj(v_)->IsNumber(); }
bool Value::IsBool() const { return v_ != nullptr && rj(v_)->IsBool(); }

std::optional<std::string_view> Value::AsString() const {
  if (!IsString()) return std::nullopt;
  return std::string_view(rj(v_)->GetString(), rj(v_)->GetStringLength());
}

std::optional<int64_t> Value::AsInt64() const {
  if (v_ == nullptr || !rj(v_)->IsInt64()) return std::nullopt;
  return rj(v_)->GetInt64();
}

std::optional<double> Value::AsDouble() const {
  if (!IsNumber()) return std::nullopt;
  return rj(v_)->GetDouble();
}

std::optional<bool> Value::AsBool() const {
  if (!IsBool()) return std::nullopt;
  return rj(v_)->GetBool();
}

Value Value::operator[](std::string_view key) const {
  if (!IsObject()) return Value();
  const auto& obj = *rj(v_);
  auto it = obj.FindMember(rapidjson::StringRef(key.data(), key.size()));
  if (it == obj.MemberEnd()) return Value();
  return Value(&it->value);
}

Value Value::Find(std::string_view key, size_t& hint) const {
  if (!IsObject()) return Value();
  const auto& obj = *rj(v_);
  const size_t count = obj.MemberCount();
  if (hint < count) {
    const auto& m = obj.MemberBegin()[static_cast<rapidjson::SizeType>(hint)];
    if (m.name.GetStringLength() == key.size() &&
        std::memcmp(m.name.GetString(), key.data(), key.size()) == 0) {
      ++hint;
      return Value(&m.value);
    }
  }
  auto it = obj.FindMember(rapidjson::StringRef(key.data(), key.size()));
  if (it == obj.MemberEnd()) return Value();
  hint = static_cast<size_t>(it - obj.MemberBegin()) + 1;
  return Value(&it->value);
}

size_t Value::Size() const { return IsArray() ? rj(v_)->Size() : 0; }

Value Value::At(size_t i) const {
  if (i >= Size()) return Value();
  return Value(&(*rj(v_))[static_cast<rapidjson::SizeType>(i)]);
}

std::vector<std::pair<std::string_view, Value>> Value::Members() const {
  std::vector<std::pair<std::string_view, Value>> out;
  if (!IsObject()) return out;
  for (const auto& m : rj(v_)->GetObject()) {
    out.emplace_back(std::string_view(m.name.GetString(), m.name.GetStringLength()),
                     Value(&m.value));
  }
  return out;
}

struct Document::Impl {
  rapidjson::Document doc;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Value Document::Root() const { return Value(&impl_->doc); }

Result<Document> Parse(std::string_view text) {
  Document d;
  d.impl_->doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (d.impl_->doc.HasParseError()) {
    return Error(fmt::format("{} (at byte {})",
                             rapidjson::GetParseError_En(d.impl_->doc.GetParseError()),
                             d.impl_->doc.GetErrorOffset()));
  }
  return d;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool control(char c) { return static_cast<unsigned char>(c) < 0x20; }

#ifdef __SSE2__
// One bit for each of the sixteen bytes that a JSON text cannot hold as it is: a quote, a
// backslash or a control byte, and with html also <, > and &.
[[gnu::always_inline]] inline unsigned escapeMask(__m128i block, bool html) {
  const __m128i lastControl = _mm_set1_epi8(0x1f);
  // A control byte is one whose unsigned maximum with 0x1f is 0x1f.
  __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                            _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                               _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl));
  if (html) {
    marks =
        _mm_or_si128(marks, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('<')),
                                         _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')),
                                                      _mm_cmpeq_epi8(block, _mm_set1_epi8('&')))));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(marks));
}
#endif

// The first position from i on (n at the latest) of a quote, a backslash or a control byte:
// inside a string, the end of the run of bytes that stand for themselves. Sixteen bytes at a
// time where the processor has SSE2 (every x86-64 one), never reading at or past n.
size_t stringRunEnd(const char* p, size_t i, size_t n) {
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const unsigned hits =
        escapeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), false);
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits));
  }
#endif
  while (i < n && StandsForItself(p[i])) ++i;
  return i;
}

Error notAList() { return Error("json: not a well-formed list"); }

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Follows the frame of a JSON text whose top level is an array (null: no elements) as the text
// arrives in pieces of any size: the brackets, the commas between elements and the strings
// inside them, so that a comma or bracket in a string is not taken for the frame. Elements
// themselves are left to their parser.
class ListScanner {
 public:
  // Reads the next piece. At the first byte of each element, whole(i) may read the element
  // itself from piece[i]: it returns the place in the piece of the comma or bracket after it,
  // or kNone to leave the element to the scan. Then part(bytes) is given the bytes of the
  // element as they are found (with any blanks after it), and done(start, end, depth) is called
  // when it is whole, with the offsets in the whole text of its first byte and of the comma or
  // bracket after it, and how deeply its brackets nest. A failure of whole or done ends the
  // scan with that failure.
  template <class Whole, class Part, class Done>
  Result<void> Feed(std::string_view piece, Whole&& whole, Part&& part, Done&& done);

  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The text ended: true when the list was closed (or was null).
  bool Closed() const { return state_ == State::End; }

 private:
  enum class State { Start, Null, Open, AfterComma, Element, End };
  static Error bad() { return notAList(); }

  State state_ = State::Start;
  size_t nullMatched_ = 0;  // letters of "null" read so far
  size_t depth_ = 0;        // brackets open inside the element
  size_t deepest_ = 0;      // the most that were open at once
  bool inString_ = false;
  bool escaped_ = false;  // the last byte read was a backslash inside a string
  size_t offset_ = 0;     // bytes read before this piece
  size_t start_ = 0;      // offset of the current element
};

template <class Whole, class Part, class Done>
Result<void> ListScanner::Feed(std::string_view piece, Whole&& whole, Part&& part, Done&& done) {
  const char* p = piece.data();
  const size_t n = piece.size();
  size_t i = 0;
  while (i < n) {
    switch (state_) {
      case State::Start:
        if (blank(p[i])) break;
        if (p[i] == '[') {
          state_ = State::Open;
        } else if (p[i] == 'n') {
          state_ = State::Null;
          nullMatched_ = 1;
        } else {
          return bad();
        }
        break;
      case State::Null:
        if (nullMatched_ == 4) {
          if (!blank(p[i])) return bad();
        } else if (p[i] != "null"[nullMatched_++]) {
          return bad();
        }
        if (nullMatched_ == 4) state_ = State::End;
        break;
      case State::End:
        if (!blank(p[i])) return bad();
        break;
      case State::Open:
      case State::AfterComma: {
        if (blank(p[i])) break;
        if (p[i] == ']' && state_ == State::Open) {
          state_ = State::End;
          break;
        }
        if (p[i] == ',' || p[i] == ']') return bad();  // nothing between commas or after one
        start_ = offset_ + i;
        TRY(const size_t closer, whole(i));
        if (closer != kNone) {
          i = closer;
          state_ = p[i] == ',' ? State::AfterComma : State::End;
          break;
        }
        state_ = State::Element;
        depth_ = 0;
        deepest_ = 0;
        continue;  // the byte is the element's first
      }
      case State::Element: {
        // Most of a list is text inside strings: runs of it are skipped in one tight loop.
        const size_t begin = i;
        char end = 0;  // the comma or bracket that ends the element
        while (i < n) {
          const char c = p[i];
          if (inString_) {
            if (escaped_) {
              escaped_ = false;
            } else if (c == '\\') {
              escaped_ = true;
            } else if (c == '"') {
              inString_ = false;
            } else if (control(c)) {
              // Not allowed in a string. Checked here because RapidJSON's fast string scan
              // lets 0x1a-0x1f through, where its byte-by-byte one refuses them.
              return bad();
            } else {
              i = stringRunEnd(p, i + 1, n);
              continue;
            }
          } else if (c == '"') {
            inString_ = true;
          } else if (c == '{' || c == '[') {
            deepest_ = std::max(deepest_, ++depth_);
          } else if (c == '}' || c == ']' || (c == ',' && depth_ == 0)) {
            if (depth_ == 0) {
              end = c;
              break;
            }
            if (c != ',') --depth_;
          }
          ++i;
        }
        part(std::string_view(p + begin, i - begin));
        if (end == 0) break;  // the element goes on in the next piece
        TRYV(done(start_, offset_ + i, deepest_));
        if (end == ',') {
          state_ = State::AfterComma;
        } else if (end == ']') {
          state_ = State::End;
        } else {
          return bad();  // a closing brace of no object
        }
        break;
      }
    }
    ++i;
  }
  offset_ += n;
  return {};
}

// Parses one element at a time, in place in a buffer of its own that is reused from one
// element to the next: one licence's tree fits in the first block, so most elements allocate
// nothing.
class ElementParser {
 public:
  ElementParser() : pool_(first_, sizeof first_), doc_(&pool_) {}

  // Where the element's bytes go before Parse (blanks after them are dropped).
  std::string& Text() { return text_; }

  // Parses the element in Text() and empties it; offset places the element in the whole text
  // for the error, and depth is how deeply its brackets nest.
  // Parses the element that starts at text, in place, where the text is followed by a NUL and
  // padding. Fails, with how far it read, when the element is broken, cut off by the NUL or
  // nested more than kShallow deep; the caller then leaves the element to Parse.
  struct Attempt {
    bool ok;
    size_t read;  // bytes read; on failure the parser may have changed them
  };
  Attempt TryInPlace(char* text) {
    doc_.SetNull();
    pool_.Clear();
    rapidjson::InsituStringStream in(text);
    bool ok = false;
    auto generate = [&](rapidjson::Document& doc) {
      Shallow handler{doc};
      ok = !reader_
                .Parse<rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag>(in, handler)
                .IsError();
      return ok;
    };
    doc_.Populate(generate);
    return {ok, in.Tell()};
  }
  // Hands the element TryInPlace read to each.
  template <class Each>
  Result<void> Deliver(Each&& each) {
    return each(ValueOf::Make(&doc_));
  }

  template <class Each>
  Result<void> Parse(size_t offset, size_t depth, Each&& each) {
    text_.resize(trimEnd(text_).size());
    const size_t size = text_.size();
    // A NUL where the parser stops at the latest, and after it room for the parser's reads of
    // sixteen aligned bytes at a time, which may go past the NUL.
    text_.append(kPadding, '\0');
    doc_.SetNull();
    pool_.Clear();
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag;
    rapidjson::InsituStringStream in(text_.data());
    if (depth <= kShallow) {
      doc_.ParseStream<kFlags>(in);
    } else {
      doc_.ParseStream<kFlags | rapidjson::kParseIterativeFlag>(in);
    }
    Result<void> result;
    if (doc_.HasParseError()) {
      result =
          Error(fmt::format("{} (at byte {})", rapidjson::GetParseError_En(doc_.GetParseError()),
                            offset + doc_.GetErrorOffset()));
    } else if (in.Tell() != size) {
      // The parser stops after one value at the latest; it has to have used the element whole.
      result = notAList();
    } else {
      result = each(ValueOf::Make(&doc_));
    }
    text_.clear();
    return result;
  }

 private:
  // Brackets nested up to this deep are parsed by the recursive parser, which is faster; deeper
  // ones by the iterative one, whose depth cannot exhaust the stack.
  static constexpr size_t kShallow = 64;

 public:
  static constexpr size_t kPadding = 16;

 private:
  // Builds the document from the parser's events, and stops the parser where brackets nest
  // deeper than kShallow, before its recursion goes any deeper.
  struct Shallow {
    rapidjson::Document& doc;
    size_t depth = 0;
    using Ch = char;
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned u) { return doc.Uint(u); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t u) { return doc.Uint64(u); }
    bool Double(double d) { return doc.Double(d); }
    bool RawNumber(const Ch* str, rapidjson::SizeType n, bool copy) {
      return doc.RawNumber(str, n, copy);
    }
    bool String(const Ch* str, rapidjson::SizeType n, bool copy) {
      return doc.String(str, n, copy);
    }
    bool Key(const Ch* str, rapidjson::SizeType n, bool copy) { return doc.Key(str, n, copy); }
    bool StartObject() { return ++depth <= kShallow && doc.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
      --depth;
      return doc.EndObject(members);
    }
    bool StartArray() { return ++depth <= kShallow && doc.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
      --depth;
      return doc.EndArray(elements);
    }
  };

  std::string text_;
  rapidjson::Reader reader_;
  alignas(8) char first_[1 << 14];
  rapidjson::MemoryPoolAllocator<> pool_;
  rapidjson::Document doc_;
};

}  // namespace

bool FlatKeys::QuotedAt(const char* p, size_t n, size_t k) const {
  const Quoted& q = quoted_[k];
#ifdef __SSE2__
  if (q.mask != 0 && n >= sizeof q.bytes) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q.bytes));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, want)));
    return (same & q.mask) == q.mask;
  }
#endif
  const size_t size = q.key.size();
  return n >= size + 2 && p[0] == '"' && p[size + 1] == '"' &&
         std::memcmp(p + 1, q.key.data(), size) == 0;
}

size_t ReadFlatObject(std::string_view text, FlatMember* members, size_t max, size_t& count,
                      const FlatKeys* keys) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  count = 0;
  auto skipBlanks = [&] {
    while (i < n && blank(p[i])) ++i;
  };
  // A text with no escape and no control byte; i moves past its closing quote.
  auto readText = [&](std::string_view& out) {
    if (i >= n || p[i] != '"') return false;
    const size_t start = ++i;
    i = stringRunEnd(p, i, n);
    if (i >= n || p[i] != '"') return false;
    out = std::string_view(p + start, i - start);
    ++i;
    return true;
  };
  if (n == 0 || p[0] != '{') return 0;
  ++i;
  skipBlanks();
  if (i < n && p[i] == '}') return i + 1;
  // An expected key is matched with its quotes where it stands, without a scan: it holds no
  // quote or backslash, so the quote after it ends the key. After a member with an expected
  // key, the key after that one is tried first.
  size_t next = 0;
  const size_t known = keys != nullptr ? keys->size() : 0;
  auto readKey = [&](FlatMember& m) {
    if (next < known && keys->QuotedAt(p + i, n - i, next)) {
      const size_t size = (*keys)[next].size();
      m.key = std::string_view(p + i + 1, size);
      m.expected = next++;
      i += size + 2;
      return true;
    }
    if (!readText(m.key)) return false;
    m.expected = FlatMember::kUnexpected;
    for (size_t k = 0; k < known; ++k) {
      if ((*keys)[k] == m.key) {
        m.expected = k;
        next = k + 1;
        break;
      }
    }
    return true;
  };
  for (;;) {
    if (count == max) return 0;
    FlatMember& m = members[count++];
    if (!readKey(m)) return 0;
    skipBlanks();
    if (i >= n || p[i] != ':') return 0;
    ++i;
    skipBlanks();
    if (i < n && p[i] == '"') {
      std::string_view value;
      if (!readText(value)) return 0;
      m.text = value;
    } else if (n - i >= 4 && std::memcmp(p + i, "null", 4) == 0) {
      m.text.reset();
      i += 4;
    } else {
      return 0;
    }
    skipBlanks();
    if (i >= n) return 0;
    if (p[i] == '}') return i + 1;
    if (p[i] != ',') return 0;
    ++i;
    skipBlanks();
  }
}

namespace {

// Where each element of a whole list lies: its first byte, the comma or bracket after it, and
// how deeply its brackets nest.
struct Span {
  size_t start, end, depth;
};

Result<std::vector<Span>> elementSpans(std::string_view text) {
  std::vector<Span> spans;
  ListScanner scanner;
  TRYV(scanner.Feed(
      text, [](size_t) -> Result<size_t> { return ListScanner::kNone; }, [](std::string_view) {},
      [&spans](size_t start, size_t end, size_t depth) -> Result<void> {
        spans.push_back({start, end, depth});
        return {};
      }));
  if (!scanner.Closed()) return notAList();
  return spans;
}

}  // namespace

Result<std::vector<std::string_view>> ArrayElements(std::string_view text) {
  TRY(auto spans, elementSpans(text));
  std::vector<std::string_view> out;
  out.reserve(spans.size());
  for (const Span& e : spans) out.push_back(trimEnd(text.substr(e.start, e.end - e.start)));
  return out;
}

Result<void> ParseEach(std::string_view text, const std::function<void(size_t)>& start,
                       const std::function<Result<void>(const Value&)>& each) {
  TRY(auto spans, elementSpans(text));
  start(spans.size());
  auto parser = std::make_unique<ElementParser>();
  for (const Span& e : spans) {
    parser->Text().assign(text.substr(e.start, e.end - e.start));
    TRYV(parser->Parse(e.start, e.depth, each));
  }
  return {};
}

// Whether a text has one of the bytes 0x1a to 0x1f, which RapidJSON's fast string scan lets
// through inside strings where its byte-by-byte one refuses them.
bool hasLateControl(const char* p, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(0x1a);
  const __m128i span = _mm_set1_epi8(0x1f - 0x1a);
  for (; i + 16 <= n; i += 16) {
    const __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), first);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, span), d)) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x1a && static_cast<unsigned char>(p[i]) <= 0x1f)
      return true;
  }
  return false;
}

struct ElementStream::Impl {
  std::function<Result<void>(const Value&)> each;
  ElementShortcut* shortcut = nullptr;
  ListScanner scanner;
  ElementParser parser;  // holds the bytes of an element that is scanned, across pieces
  bool failed = false;

  // Elements the shortcut does not read are parsed in place in a copy of a run of the piece,
  // without a scan of their own: the window, the piece's bytes from windowStart to windowEnd
  // and padding after them.
  static constexpr size_t kWindow = 1 << 16;
  std::string window;
  size_t windowStart = 0, windowEnd = 0;

  void copyWindow(std::string_view piece, size_t from) {
    windowStart = from;
    windowEnd = std::min(piece.size(), from + kWindow);
    window.assign(piece.substr(from, windowEnd - from));
    window.append(ElementParser::kPadding, '\0');
  }

  // The scanner's whole(i): reads the element at piece[i], with the shortcut or in the window,
  // when it lies there whole with the comma or bracket after it. Otherwise the scan reads it, as
  // it does an element that goes on in the next piece, is broken or is nested deeply.
  Result<size_t> whole(std::string_view piece, size_t i) {
    // The comma or bracket after an element that ends at end, if the text has it.
    auto closer = [](const char* text, size_t end, size_t room) -> size_t {
      while (end < room && blank(text[end])) ++end;
      return end < room && (text[end] == ',' || text[end] == ']') ? end : ListScanner::kNone;
    };
    // The shortcut changes nothing, so it reads the piece itself.
    if (shortcut != nullptr) {
      const std::string_view rest = piece.substr(i);
      if (const size_t used = shortcut->Read(rest); used != 0) {
        if (const size_t end = closer(rest.data(), used, rest.size()); end != ListScanner::kNone) {
          TRYV(shortcut->Deliver());
          return i + end;
        }
      }
    }
    if (i < windowStart || i >= windowEnd) copyWindow(piece, i);
    for (;;) {
      char* text = window.data() + (i - windowStart);
      const size_t room = windowEnd - i;
      const ElementParser::Attempt a = parser.TryInPlace(text);
      if (const size_t end = a.ok ? closer(text, a.read, room) : ListScanner::kNone;
          end != ListScanner::kNone) {
        if (hasLateControl(piece.data() + i, a.read)) break;
        TRYV(parser.Deliver(each));
        return i + end;
      }
      // The parser may have changed what it read: put the piece's bytes back.
      const size_t changed = std::min(room, a.read + ElementParser::kPadding);
      std::memcpy(text, piece.data() + i, changed);
      // An element cut off by the end of the window, not of the piece, gets a window of its own.
      if (windowStart == i || windowEnd == piece.size()) break;
      copyWindow(piece, i);
    }
    return ListScanner::kNone;
  }
};

ElementStream::ElementStream(std::function<Result<void>(const Value&)> each,
                             ElementShortcut* shortcut)
    : impl_(std::make_unique<Impl>()) {
  impl_->each = std::move(each);
  impl_->shortcut = shortcut;
}
ElementStream::~ElementStream() = default;

Result<void> ElementStream::Feed(std::string_view piece) {
  Impl& s = *impl_;
  if (s.failed) return Error("json: the list was already refused");
  s.windowStart = s.windowEnd = 0;
  auto done = s.scanner.Feed(
      piece, [&s, piece](size_t i) { return s.whole(piece, i); },
      [&s](std::string_view bytes) { s.parser.Text().append(bytes); },
      [&s](size_t offset, size_t, size_t depth) -> Result<void> {
        return s.parser.Parse(offset, depth, s.each);
      });
  s.failed = !done.ok();
  return done;
}

Result<void> ElementStream::Finish() {
  if (impl_->failed || !impl_->scanner.Closed()) return notAList();
  return {};
}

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
    [[maybe_unused]] const size_t first = i;  // where the run copied into this room starts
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
    // The last bytes of a run of sixteen or more: the block that ends with them, which overlaps
    // bytes copied just before, is checked and stored whole in one go.
    if (!hit && i < n && n >= 16 && n - 16 >= first) {
      const size_t back = i - (n - 16);  // bytes of the block already copied
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16));
      if ((escapeMask(block, escapeHTML_) >> back) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out - back), block);
        out += n - i;
        i = n;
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
