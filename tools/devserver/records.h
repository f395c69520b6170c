#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"

// The server's records and how each one is written as JSON. Points in time are Unix
// milliseconds here and RFC 3339 (UTC) on the wire.
namespace tallybrook::devserver {

using Millis = int64_t;

struct User {
  std::string id;
  std::string email;
  std::string name;
  std::string role;
  bool owner = false;
  std::vector<std::string> permissions;
  std::string tenantId;
  std::string salt;
  std::string passwordHash;
};

struct Product {
  std::string id;
  std::string name;
  std::string code;
  std::string description;
  Millis createdAt = 0;
};

struct Policy {
  std::string id;
  std::string productId;
  std::string name;
  std::string type;
  std::optional<int64_t> maxMachines;
  std::optional<int64_t> durationDays;
  Millis createdAt = 0;
};

struct License {
  std::string id;
  std::string productId;
  std::string policyId;
  std::string key;
  std::string status;
  std::optional<Millis> expiresAt;
  std::string customerEmail;
  std::string customerName;
  Millis createdAt = 0;
  Millis updatedAt = 0;
};

struct Machine {
  std::string id;
  std::string licenseId;
  std::string fingerprint;
  std::string hostname;
  bool active = true;
  Millis activatedAt = 0;
  Millis lastSeenAt = 0;
  std::optional<Millis> deactivatedAt;
};

struct Validation {
  std::string id;
  std::string licenseId;
  std::string fingerprint;
  std::string code;
  Millis at = 0;
};

struct APIKey {
  std::string id;
  std::string name;
  std::string prefix;
  Millis createdAt = 0;
  std::optional<Millis> revokedAt;
};

struct Component {
  std::string name;
  std::string status;
  int64_t latencyMs = 0;
};

// A plan's limits; an absent limit means there is none.
struct Plan {
  std::string code;
  std::string name;
  std::optional<int64_t> products;
  std::optional<int64_t> licenses;
  std::optional<int64_t> apiKeys;
};

std::string RFC3339(Millis t);

struct TenantInfo {
  std::string id, name, slug;
};

void Write(base::json::Writer& w, const User& u, const TenantInfo& t, const Plan& plan);
void Write(base::json::Writer& w, const Product& p);
void Write(base::json::Writer& w, const Policy& p);
void Write(base::json::Writer& w, const License& l);
void Write(base::json::Writer& w, const Machine& m);
void Write(base::json::Writer& w, const Validation& v);
// secret is written as "key" only when not empty (the answer to a creation).
void Write(base::json::Writer& w, const APIKey& k, const std::string& secret = "");
void Write(base::json::Writer& w, const Component& c);

}  // namespace tallybrook::devserver
