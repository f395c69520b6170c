#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/time.h"

// The records that travel in the service's JSON bodies. The same JSON keys serve on the wire and
// in the commands' --json output.
namespace tallybrook::api {

// The signed-in user in the organization.
struct Me {
  std::string UserID;
  std::string Email;
  std::string Name;
  std::string Role;
  bool Owner = false;
  std::vector<std::string> Permissions;
  std::string TenantID;
  std::string TenantName;
  std::string PlanCode;
  std::string PlanName;

  // Exact, case-sensitive membership in Permissions.
  bool Can(std::string_view permission) const;
};

// The answer to sign-in and sign-up.
struct AuthResponse {
  std::string Token;
  Me User;
};

struct Org {
  struct PlanInfo {
    std::string Code;
    std::string Name;
  };
  std::string ID;
  std::string Name;
  std::string Slug;
  std::string Status;
  PlanInfo Plan;
  std::map<std::string, std::optional<int64_t>> Limits;  // nullopt: no limit
  std::map<std::string, int64_t> Usage;
};

struct Product {
  std::string ID;
  std::string Name;
  std::string Code;
  std::string Description;  // omitted from JSON when empty
  base::Time CreatedAt;
};

struct Policy {
  std::string ID;
  std::string ProductID;
  std::string Name;
  std::string Type;                     // SUBSCRIPTION, PERPETUAL or TRIAL
  std::optional<int64_t> MaxMachines;   // nullopt: unlimited
  std::optional<int64_t> DurationDays;  // nullopt: never expires
  base::Time CreatedAt;
};

// The body of policy creation; both optional numbers are always sent (null when absent).
struct NewPolicy {
  std::string ProductID;
  std::string Name;
  std::string Type;
  std::optional<int64_t> MaxMachines;
  std::optional<int64_t> DurationDays;
};

struct License {
  std::string ID;
  std::string ProductID;
  std::string PolicyID;
  std::string Key;
  std::string Status;
  std::optional<base::Time> ExpiresAt;  // nullopt: never
  std::string CustomerEmail;
  std::string CustomerName;  // omitted from JSON when empty
  base::Time CreatedAt;
  base::Time UpdatedAt;
};

// One machine activated on a licence.
struct Machine {
  std::string ID;
  std::string LicenseID;
  std::string Fingerprint;
  std::string Hostname;  // omitted from JSON when empty
  bool Active = false;
  base::Time ActivatedAt;
  base::Time LastSeenAt;
  std::optional<base::Time> DeactivatedAt;  // omitted from JSON when absent
};

// One entry of a licence's check log.
struct ValidationEntry {
  std::string ID;
  std::string Fingerprint;  // omitted from JSON when empty
  std::string Code;         // VALID, or the reason a check failed
  base::Time At;
};

struct APIKey {
  std::string ID;
  std::string Name;
  std::string Prefix;
  base::Time CreatedAt;
  std::optional<base::Time> RevokedAt;  // omitted from JSON when absent
  std::string Key;                      // only in the answer to creation; omitted when empty
};

struct LicensingStats {
  int64_t Products = 0;
  int64_t Policies = 0;
  int64_t Licenses = 0;
  int64_t ActiveLicenses = 0;
};

struct ValidationStats {
  int64_t ActiveMachines = 0;
  int64_t ActivationsToday = 0;
  int64_t ValidationsToday = 0;
};

struct ComponentStatus {
  std::string Name;
  std::string Status;  // UP when healthy
  int64_t LatencyMs = 0;
};

// Decoding: unknown members are ignored and missing ones keep their zero values; a member of the
// wrong type is an error; null reads as the zero value (an empty list for lists).
base::Result<void> Decode(const base::json::Value& v, AuthResponse& out);
base::Result<void> Decode(const base::json::Value& v, Me& out);
base::Result<void> Decode(const base::json::Value& v, Org& out);
base::Result<void> Decode(const base::json::Value& v, Product& out);
base::Result<void> Decode(const base::json::Value& v, Policy& out);
base::Result<void> Decode(const base::json::Value& v, NewPolicy& out);
base::Result<void> Decode(const base::json::Value& v, License& out);
// Reads a licence as Decode does from an object at the start of text whose members are all texts
// without escapes, or null (see base::json::ReadFlatObject): the shape the service sends, read
// without building a tree. Returns the bytes the object took, or 0 when it has another shape,
// names a member twice or holds what Decode would refuse; Decode reads it then.
size_t DecodeFlat(std::string_view text, License& out);
base::Result<void> Decode(const base::json::Value& v, Machine& out);
base::Result<void> Decode(const base::json::Value& v, ValidationEntry& out);
base::Result<void> Decode(const base::json::Value& v, APIKey& out);
base::Result<void> Decode(const base::json::Value& v, LicensingStats& out);
base::Result<void> Decode(const base::json::Value& v, ValidationStats& out);
base::Result<void> Decode(const base::json::Value& v, ComponentStatus& out);

// A list: null or missing reads as empty; anything but an array is an error.
template <class T>
base::Result<void> Decode(const base::json::Value& v, std::vector<T>& out) {
  out.clear();
  if (!v.Exists() || v.IsNull()) return {};
  if (!v.IsArray()) return base::Error("json: cannot read a non-array value into a list");
  const size_t n = v.Size();
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    auto r = Decode(v.At(i), out[i]);
    if (!r) {
      out.clear();
      return r.error();
    }
  }
  return {};
}

// Parses a JSON text and decodes it into out.
template <class T>
base::Result<void> DecodeJSON(std::string_view text, T& out) {
  auto doc = base::json::Parse(text);
  if (!doc) return doc.error();
  return Decode(doc->Root(), out);
}

// Encoding, members in their documented order.
void Encode(base::json::Writer& w, const AuthResponse& v);
void Encode(base::json::Writer& w, const Me& v);
void Encode(base::json::Writer& w, const Org& v);
void Encode(base::json::Writer& w, const Product& v);
void Encode(base::json::Writer& w, const Policy& v);
void Encode(base::json::Writer& w, const NewPolicy& v);
void Encode(base::json::Writer& w, const License& v);
void Encode(base::json::Writer& w, const Machine& v);
void Encode(base::json::Writer& w, const ValidationEntry& v);
void Encode(base::json::Writer& w, const APIKey& v);
void Encode(base::json::Writer& w, const LicensingStats& v);
void Encode(base::json::Writer& w, const ValidationStats& v);
void Encode(base::json::Writer& w, const ComponentStatus& v);

template <class T>
void Encode(base::json::Writer& w, const std::vector<T>& list) {
  w.StartArray();
  for (const auto& item : list) Encode(w, item);
  w.EndArray();
}

// The record as JSON text (indented by two blanks when pretty; <, > and & escaped with
// escapeHTML).
template <class T>
std::string ToJSON(const T& v, bool pretty = true, bool escapeHTML = false) {
  base::json::Writer w(pretty, escapeHTML);
  Encode(w, v);
  return w.Take();
}

}  // namespace tallybrook::api
