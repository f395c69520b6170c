/*
 * Converts the server's records into JSON through a shared writer, one Write overload per record
 * type, and formats Unix-millisecond times as RFC 3339 text. Each Write opens and closes exactly
 * one JSON object, so callers can write records singly or between StartArray and EndArray.
 * Optional and empty fields follow set rules. An absent expiresAt is written as null. An empty
 * description, customerName, hostname, Validation fingerprint, or APIKey secret leaves its member
 * out entirely. The same goes for an absent deactivatedAt or revokedAt.
 */
#include "records.h"

#include "base/time.h"

namespace tallybrook::devserver {

namespace {

// Integer division rounded toward negative infinity instead of toward zero. For example,
// floorDiv(-1, 1000) is 0 - 1 = -1, where plain division would give 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A required time, always written as a string.
void time(base::json::Writer& w, std::string_view key, Millis t) { w.Key(key).String(RFC3339(t)); }

// An optional time, written as JSON null when absent. The member itself is always present.
void time(base::json::Writer& w, std::string_view key, const std::optional<Millis>& t) {
  w.Key(key);
  if (t) {
    w.String(RFC3339(*t));
  } else {
    w.Null();
  }
}

}  // namespace

// Splits the millisecond count into whole seconds and a nanosecond remainder, using floor division
// so the remainder is never negative. For t = -1, s is -1 and the remainder is 999 ms, which is
// 999000000 ns, one millisecond before the epoch.
std::string RFC3339(Millis t) {
  const int64_t s = floorDiv(t, 1000);
  return base::Time::FromUnix(s, static_cast<int32_t>((t - s * 1000) * 1000000)).RFC3339();
}

// Writes the signed-in user together with their tenant and plan names in one flat object, in the
// shape the auth routes answer with.
void Write(base::json::Writer& w, const User& u, const TenantInfo& t, const Plan& plan) {
  w.StartObject()
      .Member("userId", u.id)
      .Member("email", u.email)
      .Member("name", u.name)
      .Member("role", u.role)
      .Member("owner", u.owner)
      .Key("permissions")
      .StartArray();
  for (const auto& p : u.permissions) w.String(p);
  w.EndArray()
      .Member("tenantId", t.id)
      .Member("tenantName", t.name)
      .Member("planCode", plan.code)
      .Member("planName", plan.name)
      .EndObject();
}

void Write(base::json::Writer& w, const Product& p) {
  w.StartObject().Member("id", p.id).Member("name", p.name).Member("code", p.code);
  if (!p.description.empty()) w.Member("description", p.description);
  time(w, "createdAt", p.createdAt);
  w.EndObject();
}

void Write(base::json::Writer& w, const Policy& p) {
  w.StartObject()
      .Member("id", p.id)
      .Member("productId", p.productId)
      .Member("name", p.name)
      .Member("type", p.type)
      .Member("maxMachines", p.maxMachines)
      .Member("durationDays", p.durationDays);
  time(w, "createdAt", p.createdAt);
  w.EndObject();
}

void Write(base::json::Writer& w, const License& l) {
  w.StartObject()
      .Member("id", l.id)
      .Member("productId", l.productId)
      .Member("policyId", l.policyId)
      .Member("key", l.key)
      .Member("status", l.status);
  time(w, "expiresAt", l.expiresAt);
  w.Member("customerEmail", l.customerEmail);
  // customerEmail is always written, even when empty, while customerName is left out when empty.
  if (!l.customerName.empty()) w.Member("customerName", l.customerName);
  time(w, "createdAt", l.createdAt);
  time(w, "updatedAt", l.updatedAt);
  w.EndObject();
}

void Write(base::json::Writer& w, const Machine& m) {
  w.StartObject()
      .Member("id", m.id)
      .Member("licenseId", m.licenseId)
      .Member("fingerprint", m.fingerprint);
  if (!m.hostname.empty()) w.Member("hostname", m.hostname);
  w.Member("active", m.active);
  time(w, "activatedAt", m.activatedAt);
  time(w, "lastSeenAt", m.lastSeenAt);
  // Machines still active have no deactivatedAt member at all, rather than a null one.
  if (m.deactivatedAt) time(w, "deactivatedAt", *m.deactivatedAt);
  w.EndObject();
}

// The licenseId field of Validation is not written.
void Write(base::json::Writer& w, const Validation& v) {
  w.StartObject().Member("id", v.id);
  if (!v.fingerprint.empty()) w.Member("fingerprint", v.fingerprint);
  w.Member("code", v.code);
  time(w, "at", v.at);
  w.EndObject();
}

void Write(base::json::Writer& w, const APIKey& k, const std::string& secret) {
  w.StartObject().Member("id", k.id).Member("name", k.name).Member("prefix", k.prefix);
  time(w, "createdAt", k.createdAt);
  if (k.revokedAt) time(w, "revokedAt", *k.revokedAt);
  if (!secret.empty()) w.Member("key", secret);
  w.EndObject();
}

void Write(base::json::Writer& w, const Component& c) {
  w.StartObject()
      .Member("name", c.name)
      .Member("status", c.status)
      .Member("latencyMs", c.latencyMs)
      .EndObject();
}

}  // namespace tallybrook::devserver
