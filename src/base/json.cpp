#include "base/json.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <charconv>
#include <cstring>
#include <utility>

namespace tallybrook::base::json {
namespace {
const rapidjson::Value* rj(const void* v) { return static_cast<const rapidjson::Value*>(v); }
}  // namespace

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

size_t skipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

// The end of the element that starts at i: the comma or closing bracket after it, outside
// strings and nested values; npos when the text ends first.
size_t elementEnd(std::string_view s, size_t i) {
  size_t depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      // Most of a list is text inside strings: jump from quote to quote, and count the
      // backslashes before one to tell whether it ends the string.
      for (;;) {
        const void* q = std::memchr(s.data() + i + 1, '"', s.size() - i - 1);
        if (q == nullptr) return std::string_view::npos;
        i = static_cast<size_t>(static_cast<const char*>(q) - s.data());
        size_t backslashes = 0;
        while (s[i - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

Result<std::vector<std::string_view>> ArrayElements(std::string_view text) {
  const Error bad("json: not a well-formed list");
  std::vector<std::string_view> out;
  size_t i = skipBlanks(text, 0);
  if (text.substr(i, 4) == "null" && skipBlanks(text, i + 4) == text.size()) return out;
  if (i >= text.size() || text[i] != '[') return bad;
  i = skipBlanks(text, i + 1);
  if (i < text.size() && text[i] == ']') {
    if (skipBlanks(text, i + 1) != text.size()) return bad;
    return out;
  }
  while (true) {
    const size_t end = elementEnd(text, i);
    if (end == std::string_view::npos) return bad;
    size_t last = end;
    while (last > i && blank(text[last - 1])) --last;
    if (last == i) return bad;  // nothing between two commas, or after the last one
    out.push_back(text.substr(i, last - i));
    if (text[end] == ',') {
      i = skipBlanks(text, end + 1);
      continue;
    }
    if (text[end] != ']' || skipBlanks(text, end + 1) != text.size()) return bad;
    return out;
  }
}

Result<void> ParseEach(std::string& text, const std::function<void(size_t)>& start,
                       const std::function<Result<void>(const Value&)>& each) {
  TRY(auto elements, ArrayElements(text));
  start(elements.size());
  // One licence's tree fits in the first block, so most elements allocate nothing.
  alignas(8) char first[1 << 14];
  rapidjson::MemoryPoolAllocator<> pool(first, sizeof first);
  rapidjson::Document doc(&pool);
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  for (std::string_view e : elements) {
    doc.SetNull();
    pool.Clear();
    // The element is followed by a comma, a bracket or a blank, where the parser stops at the
    // latest; it has to have used the element whole.
    char* begin = text.data() + (e.data() - text.data());
    rapidjson::InsituStringStream in(begin);
    doc.ParseStream<kFlags>(in);
    if (doc.HasParseError()) {
      return Error(fmt::format("{} (at byte {})", rapidjson::GetParseError_En(doc.GetParseError()),
                               static_cast<size_t>(begin - text.data()) + doc.GetErrorOffset()));
    }
    if (in.Tell() != e.size()) return Error("json: not a well-formed list");
    TRYV(each(Value(&doc)));
  }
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
