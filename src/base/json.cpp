/*
 * Implements the read-only JSON view on top of RapidJSON. A Value holds an untyped pointer to a
 * rapidjson::Value, which rj casts back. Every accessor treats a null pointer as a missing value
 * and answers false, nullopt, an empty Value or 0. Document keeps the rapidjson::Document behind
 * its Impl, and Values point into that tree. Parse fills the tree and turns a parse error into an
 * Error with RapidJSON's English message and the byte offset.
 */
#include "base/json.h"

#include <fmt/format.h>

#include <cstring>
#include <memory>

#include "base/json_rapid.h"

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
  // The member at the hint is the first with its key only while every member before it was
  // found there in turn (each under another key): a key written twice is read by its first
  // occurrence, as the plain lookup reads it, whatever the order of reading.
  const size_t at = hint & ~kOutOfOrder;
  // Fast path: when keys are asked in document order, each key matches the member at the hint with
  // one length check and one memcmp. For example, with members a, b, c, asking a, b, c moves hint
  // to 1, 2 and then 3.
  if ((hint & kOutOfOrder) == 0 && at < count) {
    const auto& m = obj.MemberBegin()[static_cast<rapidjson::SizeType>(at)];
    if (m.name.GetStringLength() == key.size() &&
        std::memcmp(m.name.GetString(), key.data(), key.size()) == 0) {
      ++hint;
      return Value(&m.value);
    }
  }
  // Either the key was not at the hint or the hint is out of order, so a full lookup is done.
  // FindMember returns the first member with the key, so a duplicate key gives the same answer as
  // operator[].
  auto it = obj.FindMember(rapidjson::StringRef(key.data(), key.size()));
  if (it == obj.MemberEnd()) return Value();
  // The hint becomes the found position plus one, with kOutOfOrder set. For example, asking c
  // first gives 3|kOutOfOrder, and every later lookup on this hint skips the fast path.
  hint = (static_cast<size_t>(it - obj.MemberBegin()) + 1) | kOutOfOrder;
  return Value(&it->value);
}

size_t Value::Size() const { return IsArray() ? rj(v_)->Size() : 0; }

Value Value::At(size_t i) const {
  // Size() is 0 for a missing value and for anything that is not an array, so this one check also
  // rejects those before the cast.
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
  // A failed parse leaves the Document unused. The offset in the message counts from the start of
  // text.
  if (d.impl_->doc.HasParseError()) {
    return Error(fmt::format("{} (at byte {})",
                             rapidjson::GetParseError_En(d.impl_->doc.GetParseError()),
                             d.impl_->doc.GetErrorOffset()));
  }
  return d;
}

}  // namespace tallybrook::base::json
