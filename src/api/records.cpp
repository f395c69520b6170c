/*
 * Decodes the api records from a parsed JSON tree and encodes them back by walking each record's
 * field table from api/fields.h, with overloaded read and write functions picked by each member's
 * type. decodeRecord accepts an object, null or a missing value, then readMembers builds one
 * Reader and reads every field in table order; the walk's callback returns false once a read fails
 * and keeps that error. A nested record recurses with a dotted record name for its messages.
 * decodeFlat reads a License from a flat object of texts without a tree and returns 0 to hand any
 * other shape back to Decode. encodeRecord writes each field inside one object, passing the
 * field's omitEmpty flag.
 */
#include "api/records.h"

#include <fmt/format.h>

#include <algorithm>

#include "api/fields.h"
#include "base/json_flat.h"

namespace tallybrook::api {
namespace {

using base::Error;
using base::Result;
using base::json::Value;
using base::json::Writer;

// Names a value's JSON kind for error messages; anything not matched, null or a missing member,
// reads as "null".
const char* kindOf(const Value& v) {
  if (v.IsObject()) return "an object";
  if (v.IsArray()) return "an array";
  if (v.IsString()) return "text";
  if (v.IsBool()) return "a boolean";
  if (v.IsNumber()) return "a number";
  return "null";
}

Error typeError(std::string_view record, std::string_view key, std::string_view want,
                const Value& got) {
  // For the number 5 read into Product.Name this gives "json: cannot read a number into
  // Product.Name (want text)".
  return Error(
      fmt::format("json: cannot read {} into {}.{} (want {})", kindOf(got), record, key, want));
}

// Each reader leaves `out` alone when the member is missing or null, and refuses a value of the
// wrong type.
class Reader {
 public:
  // Holds the tree by reference, so the value must outlive the reader; record is the dotted name
  // used in every error it makes.
  Reader(const Value& v, std::string_view record) : v_(v), record_(record) {}

  Result<void> Text(std::string_view key, std::string& out) const {
    const Value m = member(key);
    if (!m.Exists() || m.IsNull()) return {};
    auto s = m.AsString();
    if (!s) return typeError(record_, key, "text", m);
    out.assign(s->data(), s->size());
    return {};
  }

  Result<void> Int(std::string_view key, int64_t& out) const {
    const Value m = member(key);
    if (!m.Exists() || m.IsNull()) return {};
    auto n = m.AsInt64();
    if (!n) return typeError(record_, key, "a whole number", m);
    out = *n;
    return {};
  }

  // Unlike Int, an explicit null clears out to nullopt, while a missing member still keeps its
  // value.
  Result<void> OptInt(std::string_view key, std::optional<int64_t>& out) const {
    const Value m = member(key);
    if (!m.Exists()) return {};
    if (m.IsNull()) {
      out.reset();
      return {};
    }
    auto n = m.AsInt64();
    if (!n) return typeError(record_, key, "a whole number", m);
    out = *n;
    return {};
  }

  Result<void> Bool(std::string_view key, bool& out) const {
    const Value m = member(key);
    if (!m.Exists() || m.IsNull()) return {};
    auto b = m.AsBool();
    if (!b) return typeError(record_, key, "a boolean", m);
    out = *b;
    return {};
  }

  Result<void> Time(std::string_view key, base::Time& out) const {
    const Value m = member(key);
    if (!m.Exists() || m.IsNull()) return {};
    auto s = m.AsString();
    if (!s) return typeError(record_, key, "an RFC 3339 time", m);
    auto t = base::Time::ParseRFC3339(*s);
    // A string that does not parse as a time keeps the parser's error as the cause under a "json:
    // Record.key" prefix.
    if (!t) return Error::Wrap(fmt::format("json: {}.{}", record_, key), t.error());
    out = *t;
    return {};
  }

  Result<void> OptTime(std::string_view key, std::optional<base::Time>& out) const {
    const Value m = member(key);
    if (!m.Exists()) return {};
    if (m.IsNull()) {
      out.reset();
      return {};
    }
    base::Time t;
    // Time looks the member up again and repeats the null, type and parse checks on it.
    TRYV(Time(key, t));
    out = t;
    return {};
  }

  Result<void> TextList(std::string_view key, std::vector<std::string>& out) const {
    const Value m = member(key);
    if (!m.Exists()) return {};
    // out is cleared before the type check, so a refused list or element leaves it empty or partly
    // filled.
    out.clear();
    if (m.IsNull()) return {};
    if (!m.IsArray()) return typeError(record_, key, "a list of text", m);
    const size_t n = m.Size();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const Value e = m.At(i);
      // A null element stays an empty text at its index: ["a", null, "b"] reads as {"a", "", "b"}.
      if (e.IsNull()) continue;
      auto s = e.AsString();
      if (!s) return typeError(record_, key, "a list of text", e);
      out[i].assign(s->data(), s->size());
    }
    return {};
  }

  std::string_view record() const { return record_; }

  // The service writes members in the order they are read here, so each lookup tries the
  // member after the last one found before it searches.
  Value member(std::string_view key) const { return v_.Find(key, next_); }

 private:
  const Value& v_;
  std::string_view record_;
  // Mutable so the const lookups can keep the search position between calls.
  mutable size_t next_ = 0;
};

// Null leaves the record as it is; anything other than an object is refused.
Result<void> expectObject(const Value& v, std::string_view record) {
  // A missing value is accepted too, so decoding an absent record leaves out untouched.
  if (v.IsObject() || v.IsNull() || !v.Exists()) return {};
  return Error(fmt::format("json: cannot read {} into {} (want an object)", kindOf(v), record));
}

// ---- one member of each kind, read from a tree ----

Result<void> read(const Reader& r, std::string_view key, std::string& out) {
  // readMembers picks one of these overloads by the member's type; each forwards to the Reader
  // method of that kind.
  return r.Text(key, out);
}
Result<void> read(const Reader& r, std::string_view key, int64_t& out) { return r.Int(key, out); }
Result<void> read(const Reader& r, std::string_view key, std::optional<int64_t>& out) {
  return r.OptInt(key, out);
}
Result<void> read(const Reader& r, std::string_view key, bool& out) { return r.Bool(key, out); }
Result<void> read(const Reader& r, std::string_view key, base::Time& out) {
  return r.Time(key, out);
}
Result<void> read(const Reader& r, std::string_view key, std::optional<base::Time>& out) {
  return r.OptTime(key, out);
}
Result<void> read(const Reader& r, std::string_view key, std::vector<std::string>& out) {
  return r.TextList(key, out);
}

// An object of whole numbers, null standing for none (nullopt) or for 0.
template <class Number>
Result<void> readNumbers(const Reader& r, std::string_view key, std::map<std::string, Number>& out,
                         std::string_view want) {
  const Value m = r.member(key);
  if (!m.Exists()) return {};
  // Missing keeps the map, but null or any present value first clears it, even one then refused.
  out.clear();
  if (m.IsNull()) return {};
  if (!m.IsObject()) return typeError(r.record(), key, "an object", m);
  for (const auto& [name, val] : m.Members()) {
    if (val.IsNull()) {
      // Number{} is nullopt for the Limits map and 0 for Usage: {"seats": null, "apps": 3} gives
      // seats nullopt, apps 3 in Limits, but seats 0 in Usage.
      out[std::string(name)] = Number{};
      continue;
    }
    auto n = val.AsInt64();
    if (!n) return typeError(r.record(), key, want, val);
    // A name given twice keeps its last value, since each one assigns into the map.
    out[std::string(name)] = *n;
  }
  return {};
}
Result<void> read(const Reader& r, std::string_view key,
                  std::map<std::string, std::optional<int64_t>>& out) {
  return readNumbers(r, key, out, "whole numbers or null");
}
Result<void> read(const Reader& r, std::string_view key, std::map<std::string, int64_t>& out) {
  return readNumbers(r, key, out, "whole numbers");
}

// Declared ahead so the nested-record read below can recurse into it.
template <class R>
Result<void> readMembers(const Value& v, std::string_view record, R& out);

// A record inside a record: missing or null leaves it, anything but an object is refused, and
// its members are named after the member that holds it (AuthResponse.user.email).
template <class R>
requires requires { fields::Table<R>::kFields; }
// The requires clause limits this overload to types with a field table, so it never competes with
// the overloads above.
Result<void> read(const Reader& r, std::string_view key, R& out) {
  const Value m = r.member(key);
  if (!m.Exists() || m.IsNull()) return {};
  if (!m.IsObject()) return typeError(r.record(), key, "an object", m);
  return readMembers(m, fmt::format("{}.{}", r.record(), key), out);
}

template <class R>
Result<void> readMembers(const Value& v, std::string_view record, R& out) {
  Reader r(v, record);
  // Starts as success, so a walk in which every read succeeds returns ok.
  Result<void> result;
  fields::EachField<R>([&](const auto& field, auto member, auto) {
    // member is a pointer to member, so out.*member is the field this table entry describes.
    result = read(r, field.text, out.*member);
    return result.ok();
  });
  return result;
}

template <class R>
Result<void> decodeRecord(const Value& v, R& out) {
  TRYV(expectObject(v, fields::Table<R>::kName));
  return readMembers(v, fields::Table<R>::kName, out);
}

// ---- one member of each kind, read by the flat reader ----
// A member's text, or nullopt for null; false when the tree would refuse it or read it another
// way, which then reads the record.

bool readFlat(const std::optional<std::string_view>& text, std::string& out) {
  // Null leaves the text as it is, as Reader::Text does.
  if (text) out.assign(*text);
  return true;
}
bool readFlat(const std::optional<std::string_view>& text, base::Time& out) {
  if (!text) return true;
  auto t = base::Time::ParseRFC3339(*text);
  // A time that does not parse sends the record to Decode, which reports the parse error.
  if (!t) return false;
  out = *t;
  return true;
}
bool readFlat(const std::optional<std::string_view>& text, std::optional<base::Time>& out) {
  if (!text) {
    out.reset();  // null takes an expiry away
    return true;
  }
  base::Time t;
  if (!readFlat(text, t)) return false;
  out = t;
  return true;
}
// Numbers, flags, lists and records are never texts.
template <class Other>
bool readFlat(const std::optional<std::string_view>&, Other&) {
  // Returning false sends any member of these kinds to Decode, which reads or refuses it.
  return false;
}

// The table's keys, for the flat reader.
template <class R>
consteval base::json::FlatKeys flatKeys() {
  // Keys go in table order, so a member's expected index is the index that EachField passes for
  // that field.
  constexpr size_t n = std::size(fields::Table<R>::kFields);
  std::string_view keys[n] = {};
  for (size_t k = 0; k < n; ++k) keys[k] = fields::Table<R>::kFields[k].text;
  return base::json::FlatKeys(keys);
}

template <class R>
size_t decodeFlat(std::string_view text, R& out) {
  static constexpr base::json::FlatKeys kKeys = flatKeys<R>();
  // seen keeps one bit per field index in 32 bits, hence the limit.
  static_assert(std::size(fields::Table<R>::kFields) <= 32, "more members than seen holds");
  base::json::FlatMember members[32];
  size_t count = 0;
  const size_t used = base::json::ReadFlatObject(text, members, std::size(members), count, &kKeys);
  // 0 means the text is not a flat object, and Decode must read it.
  if (used == 0) return 0;
  uint32_t seen = 0;
  for (size_t m = 0; m < count; ++m) {
    const base::json::FlatMember& member = members[m];
    const size_t f = member.expected;
    if (f == base::json::FlatMember::kUnexpected) continue;  // a member this CLI does not read
    // Field 3, for example, is bit 8; finding it set means the member came twice, and Decode then
    // reads the record.
    if ((seen & (uint32_t{1} << f)) != 0) return 0;
    seen |= uint32_t{1} << f;
    bool ok = true;
    // The walk skips to field f, reads it and returns false to stop there.
    fields::EachField<R>([&](const auto&, auto field, auto index) {
      if (index() != f) return true;
      ok = readFlat(member.text, out.*field);
      return false;
    });
    if (!ok) return 0;
  }
  // The bytes the object took, so the caller can go on after it.
  return used;
}

// ---- one member of each kind, written ----

void write(Writer& w, base::json::Name key, bool omitEmpty, const std::string& s) {
  // Only texts and optional times honour omitEmpty; the other kinds are always written.
  if (!omitEmpty || !s.empty()) w.Member(key, s);
}
void write(Writer& w, base::json::Name key, bool, int64_t n) { w.Member(key, n); }
void write(Writer& w, base::json::Name key, bool, const std::optional<int64_t>& n) {
  w.Member(key, n);
}
void write(Writer& w, base::json::Name key, bool, bool b) { w.Member(key, b); }
void write(Writer& w, base::json::Name key, bool, const base::Time& t) {
  w.Member(key, t.FormatRFC3339().view());
}
void write(Writer& w, base::json::Name key, bool omitEmpty, const std::optional<base::Time>& t) {
  if (t) {
    w.Member(key, t->FormatRFC3339().view());
  } else if (!omitEmpty) {
    // An absent time is written as null unless the field omits it when empty.
    w.Key(key).Null();
  }
}
void write(Writer& w, base::json::Name key, bool, const std::vector<std::string>& list) {
  // A list is always written, an empty one as [].
  w.Key(key).StartArray();
  for (const auto& s : list) w.String(s);
  w.EndArray();
}
template <class Number>
void write(Writer& w, base::json::Name key, bool, const std::map<std::string, Number>& numbers) {
  w.Key(key).StartObject();
  // std::map iterates by name, so these members come out sorted by key.
  for (const auto& [name, n] : numbers) w.Member(name, n);
  w.EndObject();
}

template <class R>
void encodeRecord(Writer& w, const R& v);

template <class R>
requires requires { fields::Table<R>::kFields; }
void write(Writer& w, base::json::Name key, bool, const R& record) {
  // The nested record's key comes first, then its object from encodeRecord.
  w.Key(key);
  encodeRecord(w, record);
}

template <class R>
void encodeRecord(Writer& w, const R& v) {
  w.StartObject();
  fields::EachField<R>([&](const auto& field, auto member, auto) {
    write(w, field.key, field.omitEmpty, v.*member);
    return true;
  });
  w.EndObject();
}

}  // namespace

// ---- methods ----

bool Me::Can(std::string_view permission) const {
  // A linear search over the list of permissions.
  return std::find(Permissions.begin(), Permissions.end(), permission) != Permissions.end();
}

// ---- decoding and encoding: each a walk over the record's table (api/fields.h) ----

#define TB_RECORD(R)                                                           \
  Result<void> Decode(const Value& v, R& out) { return decodeRecord(v, out); } \
  void Encode(Writer& w, const R& v) { encodeRecord(w, v); }
// Each record here gets a Decode and an Encode, both built on its table in api/fields.h.
TB_RECORD(AuthResponse)
TB_RECORD(Me)
TB_RECORD(Org)
TB_RECORD(Product)
TB_RECORD(Policy)
TB_RECORD(NewPolicy)
TB_RECORD(License)
TB_RECORD(Machine)
TB_RECORD(ValidationEntry)
TB_RECORD(APIKey)
TB_RECORD(LicensingStats)
TB_RECORD(ValidationStats)
TB_RECORD(ComponentStatus)
#undef TB_RECORD

size_t DecodeFlat(std::string_view text, License& out) { return decodeFlat(text, out); }

}  // namespace tallybrook::api
