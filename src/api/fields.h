#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/records.h"
#include "base/json_writer.h"
#include "base/time.h"

// Each record's members, written out once: the JSON key, the member (its type is its kind) and
// whether it is left out of JSON when empty. Decode, Encode and the flat reader all walk these
// tables, so a member added to a record and to its table is read and written by every path.
namespace tallybrook::api::fields {

// What a member may be. An optional time is null when absent, or left out with omitEmpty; an
// optional number is null when absent.
template <class R>
using Member =
    std::variant<std::string R::*, int64_t R::*, std::optional<int64_t> R::*, bool R::*,
                 base::Time R::*, std::optional<base::Time> R::*, std::vector<std::string> R::*,
                 Me R::*, Org::PlanInfo R::*, std::map<std::string, std::optional<int64_t>> R::*,
                 std::map<std::string, int64_t> R::*>;

template <class R>
struct Field {
  template <size_t N, class M>
  consteval Field(const char (&literal)[N], M R::*m, bool omit = false)
      : key(literal), text(literal, N - 1), member(m), omitEmpty(omit) {}

  base::json::Name key;   // as the writer writes it
  std::string_view text;  // the same key, for the readers
  Member<R> member;
  bool omitEmpty;
};

// Table<R>::kFields lists a record's members in the order they are written; Table<R>::kName
// names a record that is read on its own in messages.
template <class R>
struct Table;

template <>
struct Table<Me> {
  static constexpr std::string_view kName = "Me";
  static constexpr Field<Me> kFields[] = {
      {"userId", &Me::UserID},     {"email", &Me::Email},
      {"name", &Me::Name},         {"role", &Me::Role},
      {"owner", &Me::Owner},       {"permissions", &Me::Permissions},
      {"tenantId", &Me::TenantID}, {"tenantName", &Me::TenantName},
      {"planCode", &Me::PlanCode}, {"planName", &Me::PlanName},
  };
};

template <>
struct Table<AuthResponse> {
  static constexpr std::string_view kName = "AuthResponse";
  static constexpr Field<AuthResponse> kFields[] = {
      {"token", &AuthResponse::Token},
      {"user", &AuthResponse::User},
  };
};

template <>
struct Table<Org::PlanInfo> {
  static constexpr Field<Org::PlanInfo> kFields[] = {
      {"code", &Org::PlanInfo::Code},
      {"name", &Org::PlanInfo::Name},
  };
};

template <>
struct Table<Org> {
  static constexpr std::string_view kName = "Org";
  static constexpr Field<Org> kFields[] = {
      {"id", &Org::ID},         {"name", &Org::Name}, {"slug", &Org::Slug},
      {"status", &Org::Status}, {"plan", &Org::Plan}, {"limits", &Org::Limits},
      {"usage", &Org::Usage},
  };
};

template <>
struct Table<Product> {
  static constexpr std::string_view kName = "Product";
  static constexpr Field<Product> kFields[] = {
      {"id", &Product::ID},
      {"name", &Product::Name},
      {"code", &Product::Code},
      {"description", &Product::Description, true},
      {"createdAt", &Product::CreatedAt},
  };
};

template <>
struct Table<Policy> {
  static constexpr std::string_view kName = "Policy";
  static constexpr Field<Policy> kFields[] = {
      {"id", &Policy::ID},
      {"productId", &Policy::ProductID},
      {"name", &Policy::Name},
      {"type", &Policy::Type},
      {"maxMachines", &Policy::MaxMachines},
      {"durationDays", &Policy::DurationDays},
      {"createdAt", &Policy::CreatedAt},
  };
};

template <>
struct Table<NewPolicy> {
  static constexpr std::string_view kName = "NewPolicy";
  static constexpr Field<NewPolicy> kFields[] = {
      {"productId", &NewPolicy::ProductID},
      {"name", &NewPolicy::Name},
      {"type", &NewPolicy::Type},
      {"maxMachines", &NewPolicy::MaxMachines},
      {"durationDays", &NewPolicy::DurationDays},
  };
};

template <>
struct Table<License> {
  static constexpr std::string_view kName = "License";
  // In the order the service sends them, which the flat reader tries first.
  static constexpr Field<License> kFields[] = {
      {"id", &License::ID},
      {"productId", &License::ProductID},
      {"policyId", &License::PolicyID},
      {"key", &License::Key},
      {"status", &License::Status},
      {"expiresAt", &License::ExpiresAt},
      {"customerEmail", &License::CustomerEmail},
      {"customerName", &License::CustomerName, true},
      {"createdAt", &License::CreatedAt},
      {"updatedAt", &License::UpdatedAt},
  };
};

template <>
struct Table<Machine> {
  static constexpr std::string_view kName = "Machine";
  static constexpr Field<Machine> kFields[] = {
      {"id", &Machine::ID},
      {"licenseId", &Machine::LicenseID},
      {"fingerprint", &Machine::Fingerprint},
      {"hostname", &Machine::Hostname, true},
      {"active", &Machine::Active},
      {"activatedAt", &Machine::ActivatedAt},
      {"lastSeenAt", &Machine::LastSeenAt},
      {"deactivatedAt", &Machine::DeactivatedAt, true},
  };
};

template <>
struct Table<ValidationEntry> {
  static constexpr std::string_view kName = "ValidationEntry";
  static constexpr Field<ValidationEntry> kFields[] = {
      {"id", &ValidationEntry::ID},
      {"fingerprint", &ValidationEntry::Fingerprint, true},
      {"code", &ValidationEntry::Code},
      {"at", &ValidationEntry::At},
  };
};

template <>
struct Table<APIKey> {
  static constexpr std::string_view kName = "APIKey";
  static constexpr Field<APIKey> kFields[] = {
      {"id", &APIKey::ID},
      {"name", &APIKey::Name},
      {"prefix", &APIKey::Prefix},
      {"createdAt", &APIKey::CreatedAt},
      {"revokedAt", &APIKey::RevokedAt, true},
      {"key", &APIKey::Key, true},
  };
};

template <>
struct Table<LicensingStats> {
  static constexpr std::string_view kName = "LicensingStats";
  static constexpr Field<LicensingStats> kFields[] = {
      {"products", &LicensingStats::Products},
      {"policies", &LicensingStats::Policies},
      {"licenses", &LicensingStats::Licenses},
      {"activeLicenses", &LicensingStats::ActiveLicenses},
  };
};

template <>
struct Table<ValidationStats> {
  static constexpr std::string_view kName = "ValidationStats";
  static constexpr Field<ValidationStats> kFields[] = {
      {"activeMachines", &ValidationStats::ActiveMachines},
      {"activationsToday", &ValidationStats::ActivationsToday},
      {"validationsToday", &ValidationStats::ValidationsToday},
  };
};

template <>
struct Table<ComponentStatus> {
  static constexpr std::string_view kName = "ComponentStatus";
  static constexpr Field<ComponentStatus> kFields[] = {
      {"name", &ComponentStatus::Name},
      {"status", &ComponentStatus::Status},
      {"latencyMs", &ComponentStatus::LatencyMs},
  };
};

// Calls visit(field, member, index) for each field of R in order until one returns false, and
// returns whether none did. The member pointer's type and the index (a std::integral_constant)
// are known when compiled, so a walk over a table costs what the members spelled out one by
// one cost.
template <class R, class Visit>
[[gnu::always_inline]] inline bool EachField(Visit&& visit) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return ([&] {
      constexpr const Field<R>& field = Table<R>::kFields[I];
      constexpr auto member = std::get<field.member.index()>(field.member);
      return visit(field, member, std::integral_constant<size_t, I>());
    }() && ...);
  }
  (std::make_index_sequence<std::size(Table<R>::kFields)>());
}

}  // namespace tallybrook::api::fields
