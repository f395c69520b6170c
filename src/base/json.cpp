#include "base/json.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\') ++i;
      }
      if (i >= s.size()) return std::string_view::npos;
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

struct Writer::Impl {
  // Lists of thousands of records are common: start with room for a good part of one.
  rapidjson::StringBuffer buf{nullptr, 1 << 16};
  bool pretty;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> prettyWriter{buf};
  rapidjson::Writer<rapidjson::StringBuffer> compactWriter{buf};
  explicit Impl(bool p) : pretty(p) { prettyWriter.SetIndent(' ', 2); }
  template <class F>
  void each(F&& f) {
    if (pretty) {
      f(prettyWriter);
    } else {
      f(compactWriter);
    }
  }
};

Writer::Writer(bool pretty) : impl_(std::make_unique<Impl>(pretty)) {}
Writer::~Writer() = default;

Writer& Writer::StartObject() {
  impl_->each([](auto& w) { w.StartObject(); });
  return *this;
}
Writer& Writer::EndObject() {
  impl_->each([](auto& w) { w.EndObject(); });
  return *this;
}
Writer& Writer::StartArray() {
  impl_->each([](auto& w) { w.StartArray(); });
  return *this;
}
Writer& Writer::EndArray() {
  impl_->each([](auto& w) { w.EndArray(); });
  return *this;
}
Writer& Writer::Key(std::string_view key) {
  impl_->each([&](auto& w) { w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())); });
  return *this;
}
Writer& Writer::String(std::string_view s) {
  impl_->each([&](auto& w) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); });
  return *this;
}
Writer& Writer::Int(int64_t n) {
  impl_->each([&](auto& w) { w.Int64(n); });
  return *this;
}
Writer& Writer::Bool(bool b) {
  impl_->each([&](auto& w) { w.Bool(b); });
  return *this;
}
Writer& Writer::Null() {
  impl_->each([](auto& w) { w.Null(); });
  return *this;
}

std::string Writer::Take() { return std::string(impl_->buf.GetString(), impl_->buf.GetSize()); }

std::string EscapeHTML(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && text[first] != '<' && text[first] != '>' && text[first] != '&') {
    ++first;
  }
  if (first == text.size()) return std::string(text);
  std::string out(text.substr(0, first));
  out.reserve(text.size() + 64);
  for (char c : text.substr(first)) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tallybrook::base::json
