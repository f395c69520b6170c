#include "api/records.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json_flat.h"

namespace tallybrook::api {
namespace {

using base::Error;
using base::Result;
using base::json::Value;
using base::json::Writer;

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
  return Error(
      fmt::format("json: cannot read {} into {}.{} (want {})", kindOf(got), record, key, want));
}

// Each reader leaves `out` alone when the member is missing or null, and refuses a value of the
// wrong type.
class Reader {
 public:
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
    TRYV(Time(key, t));
    out = t;
    return {};
  }

  Result<void> TextList(std::string_view key, std::vector<std::string>& out) const {
    const Value m = member(key);
    if (!m.Exists()) return {};
    out.clear();
    if (m.IsNull()) return {};
    if (!m.IsArray()) return typeError(record_, key, "a list of text", m);
    const size_t n = m.Size();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const Value e = m.At(i);
      if (e.IsNull()) continue;
      auto s = e.AsString();
      if (!s) return typeError(record_, key, "a list of text", e);
      out[i].assign(s->data(), s->size());
    }
    return {};
  }

  const Value& value() const { return v_; }

 private:
  // The service writes members in the order they are read here, so each lookup tries the
  // member after the last one found before it searches.
  Value member(std::string_view key) const { return v_.Find(key, next_); }

  const Value& v_;
  std::string_view record_;
  mutable size_t next_ = 0;
};

// Null leaves the record as it is; anything other than an object is refused.
Result<void> expectObject(const Value& v, std::string_view record) {
  if (v.IsObject() || v.IsNull() || !v.Exists()) return {};
  return Error(fmt::format("json: cannot read {} into {} (want an object)", kindOf(v), record));
}

void time(Writer& w, base::json::Name key, const base::Time& t) {
  w.Member(key, t.FormatRFC3339().view());
}

void optTime(Writer& w, base::json::Name key, const std::optional<base::Time>& t) {
  if (t) {
    w.Member(key, t->FormatRFC3339().view());
  } else {
    w.Key(key).Null();
  }
}

}  // namespace

// ---- methods ----

bool Me::Can(std::string_view permission) const {
  return std::find(Permissions.begin(), Permissions.end(), permission) != Permissions.end();
}

// ---- decoding ----

Result<void> Decode(const Value& v, Me& out) {
  TRYV(expectObject(v, "Me"));
  Reader r(v, "Me");
  TRYV(r.Text("userId", out.UserID));
  TRYV(r.Text("email", out.Email));
  TRYV(r.Text("name", out.Name));
  TRYV(r.Text("role", out.Role));
  TRYV(r.Bool("owner", out.Owner));
  TRYV(r.TextList("permissions", out.Permissions));
  TRYV(r.Text("tenantId", out.TenantID));
  TRYV(r.Text("tenantName", out.TenantName));
  TRYV(r.Text("planCode", out.PlanCode));
  TRYV(r.Text("planName", out.PlanName));
  return {};
}

Result<void> Decode(const Value& v, AuthResponse& out) {
  TRYV(expectObject(v, "AuthResponse"));
  Reader r(v, "AuthResponse");
  TRYV(r.Text("token", out.Token));
  auto user = v["user"];
  if (user.Exists()) {
    if (auto res = Decode(user, out.User); !res) {
      return Error::Wrap("json: AuthResponse.user", res.error());
    }
  }
  return {};
}

Result<void> Decode(const Value& v, Org& out) {
  TRYV(expectObject(v, "Org"));
  Reader r(v, "Org");
  TRYV(r.Text("id", out.ID));
  TRYV(r.Text("name", out.Name));
  TRYV(r.Text("slug", out.Slug));
  TRYV(r.Text("status", out.Status));
  const Value plan = v["plan"];
  if (plan.Exists() && !plan.IsNull()) {
    if (!plan.IsObject()) return typeError("Org", "plan", "an object", plan);
    Reader p(plan, "Org.plan");
    TRYV(p.Text("code", out.Plan.Code));
    TRYV(p.Text("name", out.Plan.Name));
  }
  const Value limits = v["limits"];
  if (limits.Exists()) {
    out.Limits.clear();
    if (!limits.IsNull()) {
      if (!limits.IsObject()) return typeError("Org", "limits", "an object", limits);
      for (const auto& [key, val] : limits.Members()) {
        if (val.IsNull()) {
          out.Limits[std::string(key)] = std::nullopt;
          continue;
        }
        auto n = val.AsInt64();
        if (!n) return typeError("Org", "limits", "whole numbers or null", val);
        out.Limits[std::string(key)] = *n;
      }
    }
  }
  const Value usage = v["usage"];
  if (usage.Exists()) {
    out.Usage.clear();
    if (!usage.IsNull()) {
      if (!usage.IsObject()) return typeError("Org", "usage", "an object", usage);
      for (const auto& [key, val] : usage.Members()) {
        if (val.IsNull()) {
          out.Usage[std::string(key)] = 0;
          continue;
        }
        auto n = val.AsInt64();
        if (!n) return typeError("Org", "usage", "whole numbers", val);
        out.Usage[std::string(key)] = *n;
      }
    }
  }
  return {};
}

Result<void> Decode(const Value& v, Product& out) {
  TRYV(expectObject(v, "Product"));
  Reader r(v, "Product");
  TRYV(r.Text("id", out.ID));
  TRYV(r.Text("name", out.Name));
  TRYV(r.Text("code", out.Code));
  TRYV(r.Text("description", out.Description));
  TRYV(r.Time("createdAt", out.CreatedAt));
  return {};
}

Result<void> Decode(const Value& v, Policy& out) {
  TRYV(expectObject(v, "Policy"));
  Reader r(v, "Policy");
  TRYV(r.Text("id", out.ID));
  TRYV(r.Text("productId", out.ProductID));
  TRYV(r.Text("name", out.Name));
  TRYV(r.Text("type", out.Type));
  TRYV(r.OptInt("maxMachines", out.MaxMachines));
  TRYV(r.OptInt("durationDays", out.DurationDays));
  TRYV(r.Time("createdAt", out.CreatedAt));
  return {};
}

Result<void> Decode(const Value& v, NewPolicy& out) {
  TRYV(expectObject(v, "NewPolicy"));
  Reader r(v, "NewPolicy");
  TRYV(r.Text("productId", out.ProductID));
  TRYV(r.Text("name", out.Name));
  TRYV(r.Text("type", out.Type));
  TRYV(r.OptInt("maxMachines", out.MaxMachines));
  TRYV(r.OptInt("durationDays", out.DurationDays));
  return {};
}

Result<void> Decode(const Value& v, License& out) {
  TRYV(expectObject(v, "License"));
  Reader r(v, "License");
  TRYV(r.Text("id", out.ID));
  TRYV(r.Text("productId", out.ProductID));
  TRYV(r.Text("policyId", out.PolicyID));
  TRYV(r.Text("key", out.Key));
  TRYV(r.Text("status", out.Status));
  TRYV(r.OptTime("expiresAt", out.ExpiresAt));
  TRYV(r.Text("customerEmail", out.CustomerEmail));
  TRYV(r.Text("customerName", out.CustomerName));
  TRYV(r.Time("createdAt", out.CreatedAt));
  TRYV(r.Time("updatedAt", out.UpdatedAt));
  return {};
}

size_t DecodeFlat(std::string_view text, License& out) {
  enum Field {
    kID,
    kProductID,
    kPolicyID,
    kKey,
    kStatus,
    kExpiresAt,
    kEmail,
    kName,
    kCreated,
    kUpdated,
    kFields
  };
  // In the order the service sends them.
  static constexpr std::string_view kNames[kFields] = {
      "id",        "productId",     "policyId",     "key",       "status",
      "expiresAt", "customerEmail", "customerName", "createdAt", "updatedAt"};
  base::json::FlatMember members[32];
  size_t count = 0;
  static constexpr base::json::FlatKeys kKeys(kNames);
  const size_t used = base::json::ReadFlatObject(text, members, std::size(members), count, &kKeys);
  if (used == 0) return 0;
  unsigned seen = 0;
  auto time = [](std::string_view text, base::Time& into) {
    auto t = base::Time::ParseRFC3339(text);
    if (!t) return false;
    into = *t;
    return true;
  };
  for (size_t m = 0; m < count; ++m) {
    const base::json::FlatMember& member = members[m];
    const size_t f = member.expected;
    if (f == base::json::FlatMember::kUnexpected) continue;  // a member this CLI does not read
    if ((seen & (1u << f)) != 0) return 0;
    seen |= 1u << f;
    if (!member.text) {
      // Null leaves the blank record's value, and takes an expiry away.
      if (f == kExpiresAt) out.ExpiresAt.reset();
      continue;
    }
    const std::string_view value = *member.text;
    switch (f) {
      case kID:
        out.ID.assign(value);
        break;
      case kProductID:
        out.ProductID.assign(value);
        break;
      case kPolicyID:
        out.PolicyID.assign(value);
        break;
      case kKey:
        out.Key.assign(value);
        break;
      case kStatus:
        out.Status.assign(value);
        break;
      case kEmail:
        out.CustomerEmail.assign(value);
        break;
      case kName:
        out.CustomerName.assign(value);
        break;
      case kExpiresAt: {
        base::Time t;
        if (!time(value, t)) return 0;
        out.ExpiresAt = t;
        break;
      }
      case kCreated:
        if (!time(value, out.CreatedAt)) return 0;
        break;
      case kUpdated:
        if (!time(value, out.UpdatedAt)) return 0;
        break;
      default:
        break;
    }
  }
  return used;
}

Result<void> Decode(const Value& v, Machine& out) {
  TRYV(expectObject(v, "Machine"));
  Reader r(v, "Machine");
  TRYV(r.Text("id", out.ID));
  TRYV(r.Text("licenseId", out.LicenseID));
  TRYV(r.Text("fingerprint", out.Fingerprint));
  TRYV(r.Text("hostname", out.Hostname));
  TRYV(r.Bool("active", out.Active));
  TRYV(r.Time("activatedAt", out.ActivatedAt));
  TRYV(r.Time("lastSeenAt", out.LastSeenAt));
  TRYV(r.OptTime("deactivatedAt", out.DeactivatedAt));
  return {};
}

Result<void> Decode(const Value& v, ValidationEntry& out) {
  TRYV(expectObject(v, "ValidationEntry"));
  Reader r(v, "ValidationEntry");
  TRYV(r.Text("id", out.ID));
  TRYV(r.Text("fingerprint", out.Fingerprint));
  TRYV(r.Text("code", out.Code));
  TRYV(r.Time("at", out.At));
  return {};
}

Result<void> Decode(const Value& v, APIKey& out) {
  TRYV(expectObject(v, "APIKey"));
  Reader r(v, "APIKey");
  TRYV(r.Text("id", out.ID));
  TRYV(r.Text("name", out.Name));
  TRYV(r.Text("prefix", out.Prefix));
  TRYV(r.Time("createdAt", out.CreatedAt));
  TRYV(r.OptTime("revokedAt", out.RevokedAt));
  TRYV(r.Text("key", out.Key));
  return {};
}

Result<void> Decode(const Value& v, LicensingStats& out) {
  TRYV(expectObject(v, "LicensingStats"));
  Reader r(v, "LicensingStats");
  TRYV(r.Int("products", out.Products));
  TRYV(r.Int("policies", out.Policies));
  TRYV(r.Int("licenses", out.Licenses));
  TRYV(r.Int("activeLicenses", out.ActiveLicenses));
  return {};
}

Result<void> Decode(const Value& v, ValidationStats& out) {
  TRYV(expectObject(v, "ValidationStats"));
  Reader r(v, "ValidationStats");
  TRYV(r.Int("activeMachines", out.ActiveMachines));
  TRYV(r.Int("activationsToday", out.ActivationsToday));
  TRYV(r.Int("validationsToday", out.ValidationsToday));
  return {};
}

Result<void> Decode(const Value& v, ComponentStatus& out) {
  TRYV(expectObject(v, "ComponentStatus"));
  Reader r(v, "ComponentStatus");
  TRYV(r.Text("name", out.Name));
  TRYV(r.Text("status", out.Status));
  TRYV(r.Int("latencyMs", out.LatencyMs));
  return {};
}

// ---- encoding ----

void Encode(Writer& w, const Me& v) {
  w.StartObject();
  w.Member("userId", v.UserID);
  w.Member("email", v.Email);
  w.Member("name", v.Name);
  w.Member("role", v.Role);
  w.Member("owner", v.Owner);
  w.Key("permissions").StartArray();
  for (const auto& p : v.Permissions) w.String(p);
  w.EndArray();
  w.Member("tenantId", v.TenantID);
  w.Member("tenantName", v.TenantName);
  w.Member("planCode", v.PlanCode);
  w.Member("planName", v.PlanName);
  w.EndObject();
}

void Encode(Writer& w, const AuthResponse& v) {
  w.StartObject();
  w.Member("token", v.Token);
  w.Key("user");
  Encode(w, v.User);
  w.EndObject();
}

void Encode(Writer& w, const Org& v) {
  w.StartObject();
  w.Member("id", v.ID);
  w.Member("name", v.Name);
  w.Member("slug", v.Slug);
  w.Member("status", v.Status);
  w.Key("plan").StartObject();
  w.Member("code", v.Plan.Code);
  w.Member("name", v.Plan.Name);
  w.EndObject();
  w.Key("limits").StartObject();
  for (const auto& [name, limit] : v.Limits) w.Member(name, limit);
  w.EndObject();
  w.Key("usage").StartObject();
  for (const auto& [name, n] : v.Usage) w.Member(name, n);
  w.EndObject();
  w.EndObject();
}

void Encode(Writer& w, const Product& v) {
  w.StartObject();
  w.Member("id", v.ID);
  w.Member("name", v.Name);
  w.Member("code", v.Code);
  if (!v.Description.empty()) w.Member("description", v.Description);
  time(w, "createdAt", v.CreatedAt);
  w.EndObject();
}

void Encode(Writer& w, const Policy& v) {
  w.StartObject();
  w.Member("id", v.ID);
  w.Member("productId", v.ProductID);
  w.Member("name", v.Name);
  w.Member("type", v.Type);
  w.Member("maxMachines", v.MaxMachines);
  w.Member("durationDays", v.DurationDays);
  time(w, "createdAt", v.CreatedAt);
  w.EndObject();
}

void Encode(Writer& w, const NewPolicy& v) {
  w.StartObject();
  w.Member("productId", v.ProductID);
  w.Member("name", v.Name);
  w.Member("type", v.Type);
  w.Member("maxMachines", v.MaxMachines);
  w.Member("durationDays", v.DurationDays);
  w.EndObject();
}

void Encode(Writer& w, const License& v) {
  w.StartObject();
  w.Member("id", v.ID);
  w.Member("productId", v.ProductID);
  w.Member("policyId", v.PolicyID);
  w.Member("key", v.Key);
  w.Member("status", v.Status);
  optTime(w, "expiresAt", v.ExpiresAt);
  w.Member("customerEmail", v.CustomerEmail);
  if (!v.CustomerName.empty()) w.Member("customerName", v.CustomerName);
  time(w, "createdAt", v.CreatedAt);
  time(w, "updatedAt", v.UpdatedAt);
  w.EndObject();
}

void Encode(Writer& w, const Machine& v) {
  w.StartObject();
  w.Member("id", v.ID);
  w.Member("licenseId", v.LicenseID);
  w.Member("fingerprint", v.Fingerprint);
  if (!v.Hostname.empty()) w.Member("hostname", v.Hostname);
  w.Member("active", v.Active);
  time(w, "activatedAt", v.ActivatedAt);
  time(w, "lastSeenAt", v.LastSeenAt);
  if (v.DeactivatedAt) time(w, "deactivatedAt", *v.DeactivatedAt);
  w.EndObject();
}

void Encode(Writer& w, const ValidationEntry& v) {
  w.StartObject();
  w.Member("id", v.ID);
  if (!v.Fingerprint.empty()) w.Member("fingerprint", v.Fingerprint);
  w.Member("code", v.Code);
  time(w, "at", v.At);
  w.EndObject();
}

void Encode(Writer& w, const APIKey& v) {
  w.StartObject();
  w.Member("id", v.ID);
  w.Member("name", v.Name);
  w.Member("prefix", v.Prefix);
  time(w, "createdAt", v.CreatedAt);
  if (v.RevokedAt) time(w, "revokedAt", *v.RevokedAt);
  if (!v.Key.empty()) w.Member("key", v.Key);
  w.EndObject();
}

void Encode(Writer& w, const LicensingStats& v) {
  w.StartObject();
  w.Member("products", v.Products);
  w.Member("policies", v.Policies);
  w.Member("licenses", v.Licenses);
  w.Member("activeLicenses", v.ActiveLicenses);
  w.EndObject();
}

void Encode(Writer& w, const ValidationStats& v) {
  w.StartObject();
  w.Member("activeMachines", v.ActiveMachines);
  w.Member("activationsToday", v.ActivationsToday);
  w.Member("validationsToday", v.ValidationsToday);
  w.EndObject();
}

void Encode(Writer& w, const ComponentStatus& v) {
  w.StartObject();
  w.Member("name", v.Name);
  w.Member("status", v.Status);
  w.Member("latencyMs", v.LatencyMs);
  w.EndObject();
}

}  // namespace tallybrook::api
