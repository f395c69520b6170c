#include "base/json.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <charconv>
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
  // Reads the next piece. part(bytes) is given the bytes of the current element as they are
  // found (with any blanks after it), done(start, end) is called when it is whole, with the
  // offsets in the whole text of its first byte and of the comma or bracket after it; a failure
  // of done ends the scan with that failure.
  template <class Part, class Done>
  Result<void> Feed(std::string_view piece, Part&& part, Done&& done);

  // The text ended: true when the list was closed (or was null).
  bool Closed() const { return state_ == State::End; }

 private:
  enum class State { Start, Null, Open, AfterComma, Element, End };
  static Error bad() { return Error("json: not a well-formed list"); }

  State state_ = State::Start;
  size_t nullMatched_ = 0;  // letters of "null" read so far
  size_t depth_ = 0;        // brackets open inside the element
  bool inString_ = false;
  bool escaped_ = false;  // the last byte read was a backslash inside a string
  size_t offset_ = 0;     // bytes read before this piece
  size_t start_ = 0;      // offset of the current element
};

template <class Part, class Done>
Result<void> ListScanner::Feed(std::string_view piece, Part&& part, Done&& done) {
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
      case State::AfterComma:
        if (blank(p[i])) break;
        if (p[i] == ']' && state_ == State::Open) {
          state_ = State::End;
          break;
        }
        if (p[i] == ',' || p[i] == ']') return bad();  // nothing between commas or after one
        state_ = State::Element;
        start_ = offset_ + i;
        depth_ = 0;
        continue;  // the byte is the element's first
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
            } else {
              ++i;
              while (i < n && p[i] != '"' && p[i] != '\\') ++i;
              continue;
            }
          } else if (c == '"') {
            inString_ = true;
          } else if (c == '{' || c == '[') {
            ++depth_;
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
        TRYV(done(start_, offset_ + i));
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

// Parses one element at a time in place, in memory reused from one element to the next: one
// licence's tree fits in the first block, so most elements allocate nothing.
class ElementParser {
 public:
  ElementParser() : pool_(first_, sizeof first_), doc_(&pool_) {}

  // Parses the element that starts at begin and is size bytes long (followed by a byte the
  // parser may stop at); offset places it in the whole text for the error.
  template <class Each>
  Result<void> Parse(char* begin, size_t size, size_t offset, Each&& each) {
    doc_.SetNull();
    pool_.Clear();
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                                rapidjson::kParseStopWhenDoneFlag;
    rapidjson::InsituStringStream in(begin);
    doc_.ParseStream<kFlags>(in);
    if (doc_.HasParseError()) {
      return Error(fmt::format("{} (at byte {})", rapidjson::GetParseError_En(doc_.GetParseError()),
                               offset + doc_.GetErrorOffset()));
    }
    // The parser stops after one value at the latest; it has to have used the element whole.
    if (in.Tell() != size) return Error("json: not a well-formed list");
    return each(ValueOf::Make(&doc_));
  }

 private:
  alignas(8) char first_[1 << 14];
  rapidjson::MemoryPoolAllocator<> pool_;
  rapidjson::Document doc_;
};

}  // namespace

Result<std::vector<std::string_view>> ArrayElements(std::string_view text) {
  std::vector<std::string_view> out;
  ListScanner scanner;
  TRYV(scanner.Feed(
      text, [](std::string_view) {},
      [&out, &text](size_t start, size_t end) -> Result<void> {
        out.push_back(trimEnd(text.substr(start, end - start)));
        return {};
      }));
  if (!scanner.Closed()) return Error("json: not a well-formed list");
  return out;
}

Result<void> ParseEach(std::string& text, const std::function<void(size_t)>& start,
                       const std::function<Result<void>(const Value&)>& each) {
  TRY(auto elements, ArrayElements(text));
  start(elements.size());
  auto parser = std::make_unique<ElementParser>();
  for (std::string_view e : elements) {
    const auto offset = static_cast<size_t>(e.data() - text.data());
    TRYV(parser->Parse(text.data() + offset, e.size(), offset, each));
  }
  return {};
}

struct ElementStream::Impl {
  std::function<Result<void>(const Value&)> each;
  ListScanner scanner;
  std::string element;  // the bytes of the element being read, kept across pieces
  ElementParser parser;
  bool failed = false;
};

ElementStream::ElementStream(std::function<Result<void>(const Value&)> each)
    : impl_(std::make_unique<Impl>()) {
  impl_->each = std::move(each);
}
ElementStream::~ElementStream() = default;

Result<void> ElementStream::Feed(std::string_view piece) {
  Impl& s = *impl_;
  if (s.failed) return Error("json: the list was already refused");
  auto done = s.scanner.Feed(
      piece, [&s](std::string_view bytes) { s.element.append(bytes); },
      [&s](size_t offset, size_t) -> Result<void> {
        const size_t size = trimEnd(s.element).size();
        s.element.push_back('\0');  // where the parser stops at the latest
        auto parsed = s.parser.Parse(s.element.data(), size, offset, s.each);
        s.element.clear();
        return parsed;
      });
  s.failed = !done.ok();
  return done;
}

Result<void> ElementStream::Finish() {
  if (impl_->failed || !impl_->scanner.Closed()) return Error("json: not a well-formed list");
  return {};
}

Writer::Writer(bool pretty, bool escapeHTML) : pretty_(pretty), escapeHTML_(escapeHTML) {
  // Lists of thousands of records are common: start with room for a good part of one.
  out_.reserve(1 << 16);
}
Writer::~Writer() = default;

// The separator before a value: a comma between elements or members, a colon after a key, and
// in pretty output a line break and the indent of the level.
void Writer::prefix() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  const bool key = !level.inArray && level.count % 2 == 0;
  if (level.inArray || key) {
    if (level.count > 0) out_ += ',';
    if (pretty_) {
      out_ += '\n';
      out_.append(levels_.size() * 2, ' ');
    }
  } else {
    out_ += ':';
    if (pretty_) out_ += ' ';
  }
  ++level.count;
}

void Writer::close(char bracket) {
  const bool empty = levels_.back().count == 0;
  levels_.pop_back();
  if (pretty_ && !empty) {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
  }
  out_ += bracket;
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
// of plain bytes, nearly all of a list's text, are found by table and copied at once.
void Writer::text(std::string_view s) {
  static constexpr char kHexUpper[] = "0123456789ABCDEF";
  static constexpr char kHexLower[] = "0123456789abcdef";
  const char* escapes = escapeHTML_ ? kEscapes.html : kEscapes.plain;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  out_ += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0;; ++i) {
    while (i < n && escapes[bytes[i]] == 0) ++i;
    out_.append(s.data() + run, i - run);
    if (i == n) break;
    const unsigned char c = bytes[i];
    const char e = escapes[c];
    if (e == 'u') {
      // Control bytes in capitals (\u001F), the HTML three in small letters (\u003c).
      const char* hex = c < 0x20 ? kHexUpper : kHexLower;
      const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0f]};
      out_.append(u, sizeof u);
    } else {
      const char pair[2] = {'\\', e};
      out_.append(pair, sizeof pair);
    }
    run = i + 1;
  }
  out_ += '"';
}

Writer& Writer::StartObject() {
  prefix();
  out_ += '{';
  levels_.push_back({false, 0});
  return *this;
}
Writer& Writer::EndObject() {
  close('}');
  return *this;
}
Writer& Writer::StartArray() {
  prefix();
  out_ += '[';
  levels_.push_back({true, 0});
  return *this;
}
Writer& Writer::EndArray() {
  close(']');
  return *this;
}
Writer& Writer::Key(std::string_view key) {
  prefix();
  text(key);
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
  out_.append(buf, end);
  return *this;
}
Writer& Writer::Bool(bool b) {
  prefix();
  out_ += b ? "true" : "false";
  return *this;
}
Writer& Writer::Null() {
  prefix();
  out_ += "null";
  return *this;
}

void Writer::StreamTo(std::function<void(std::string_view)> sink, size_t chunk) {
  sink_ = std::move(sink);
  chunk_ = chunk;
  out_.reserve(chunk + chunk / 4);
}

void Writer::flush() {
  sink_(out_);
  out_.clear();
}

std::string Writer::Take() { return std::exchange(out_, std::string()); }

}  // namespace tallybrook::base::json
