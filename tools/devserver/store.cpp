/*
 * Keeps every organization, user, product, policy, licence, machine, check, API key and the health
 * list in memory, behind the single mutex mu_. Public methods take the lock, and the *Locked
 * helpers expect the caller to hold it already, which lets Signup create a tenant and its owner
 * under one lock. Each tenant stores its records in vectors and maps ids to positions in them; no
 * method here removes a record, and SortLicenses rebuilds the licence map after reordering, so
 * those positions stay valid. The Create, Issue, Change and Revoke methods check their input,
 * mostly before locking, and return an Error whose number is an HTTP status. The Add methods used
 * by seeding store what they are given without checks and expect the tenant to exist.
 */
#include "store.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "crypto.h"

namespace tallybrook::devserver {

using base::Error;
using base::Quote;

namespace {

constexpr Millis kDay = 86400000;
// A limit in bytes (std::string size), not in characters, for names checked by checkText and for
// customer names.
constexpr size_t kMaxText = 200;

// 422 is for bad input, 404 for an unknown id and 409 for a clash with existing state.
Error badInput(std::string detail) { return Error(std::move(detail), 422); }
Error notFound(std::string detail) { return Error(std::move(detail), 404); }
Error conflict(std::string detail) { return Error(std::move(detail), 409); }

// Exactly one '@', neither first nor last, at most 254 bytes, and no space or control character.
bool validEmail(std::string_view e) {
  const size_t at = e.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < e.size() &&
         e.find('@', at + 1) == std::string_view::npos && e.size() <= 254 &&
         std::none_of(e.begin(), e.end(), [](char c) { return c == ' ' || c < 0x21; });
}

// The position a map of ids holds for id, or null.
const size_t* lookup(const std::unordered_map<std::string, size_t>& index, std::string_view id) {
  // The maps are keyed by std::string, so the view is copied to build the key.
  auto it = index.find(std::string(id));
  return it == index.end() ? nullptr : &it->second;
}

std::string trimmed(std::string_view s) { return std::string(base::Trim(s)); }

// Returns nothing when value is acceptable. Example: an empty name gives "Product name is
// required." with status 422.
std::optional<Error> checkText(std::string_view value, const char* what) {
  if (value.empty()) return badInput(fmt::format("{} is required.", what));
  if (value.size() > kMaxText) {
    return badInput(fmt::format("{} is too long (at most {} characters).", what, kMaxText));
  }
  return std::nullopt;
}

// Lower-case words joined by "-", used for organization slugs.
std::string slugOf(std::string_view name) {
  std::string out;
  // Example: "Big  Shop, Inc." becomes "big-shop-inc". Leading punctuation is skipped because out
  // is still empty, and runs of other characters collapse to one '-'.
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += char(c - 'A' + 'a');
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // A name with no letters or digits gets "org"; longer slugs are cut to 40 characters.
  return out.empty() ? "org" : out.substr(0, 40);
}

}  // namespace

// These defaults last until SetHealth replaces them.
Store::Store() : rng_(0x7a11b700c5eedULL) {
  health_ = {{"api", "UP", 4},
             {"database", "UP", 2},
             {"license-validation", "UP", 6},
             {"webhooks", "UP", 11},
             {"email", "UP", 30}};
}

// Null for an unknown id; Add methods dereference the result directly.
Store::Tenant* Store::tenant(std::string_view id) {
  auto it = tenants_.find(std::string(id));
  return it == tenants_.end() ? nullptr : &it->second;
}

const Store::Tenant* Store::tenant(std::string_view id) const {
  auto it = tenants_.find(std::string(id));
  return it == tenants_.end() ? nullptr : &it->second;
}

// Builds a UUID-shaped string from two 64-bit draws: the fixed nibble 4 starts the third group and
// the top two bits of lo are set to 10.
std::string Store::newID() {
  uint64_t hi = rng_(), lo = rng_();
  hi = (hi & ~0xF000ULL) | 0x4000ULL;              // version 4
  lo = (lo & ~(0xC0ULL << 56)) | (0x80ULL << 56);  // RFC 4122 variant
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF,
                     hi & 0xFFFF, lo >> 48, lo & 0xFFFFFFFFFFFFULL);
}

// Four groups of four characters from the 36 upper-case letters and digits, in the shape
// XXXX-XXXX-XXXX-XXXX. A clash with any key in any tenant draws again, and the successful insert
// reserves the key.
std::string Store::newLicenseKey() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (;;) {
    std::string key;
    for (int g = 0; g < 4; ++g) {
      if (g > 0) key += '-';
      for (int i = 0; i < 4; ++i) key += kChars[rng_() % kChars.size()];
    }
    if (licenseKeys_.insert(key).second) return key;
  }
}

// Upper-case words joined by "-", at most 12 characters, made unique with a number.
std::string Store::productCode(const Tenant& t, std::string_view name) const {
  // Example: "My big app!" gives "MY-BIG-APP". The cut to 12 comes before trailing dashes are
  // stripped, so a cut that ends on '-' loses it.
  std::string base;
  for (char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      base += c;
    } else if (c >= 'a' && c <= 'z') {
      base += char(c - 'a' + 'A');
    } else if (!base.empty() && base.back() != '-') {
      base += '-';
    }
  }
  if (base.size() > 12) base.resize(12);
  while (!base.empty() && base.back() == '-') base.pop_back();
  if (base.empty()) base = "PRODUCT";
  std::string code = base;
  // Clashes within the tenant get "-2", "-3" and so on, which can push a code past 12 characters.
  for (int n = 2; t.productCodes.count(code) != 0; ++n) code = fmt::format("{}-{}", base, n);
  return code;
}

// A key counts as active until it has revokedAt; both the plan limit and the organization view use
// this count.
int64_t Store::activeAPIKeys(const Tenant& t) const {
  return std::count_if(t.apiKeys.begin(), t.apiKeys.end(),
                       [](const APIKey& k) { return !k.revokedAt; });
}

// ---- organizations and users ----

std::string Store::AddTenant(std::string_view name, Plan plan) {
  std::lock_guard lock(mu_);
  return addTenantLocked(name, std::move(plan));
}

// Caller holds mu_. The slug is unique across all tenants: a second "Big Shop" gets "big-shop-2".
std::string Store::addTenantLocked(std::string_view name, Plan plan) {
  Tenant t;
  t.info.id = newID();
  t.info.name = std::string(name);
  const std::string base = slugOf(name);
  t.info.slug = base;
  for (int n = 2; slugs_.count(t.info.slug) != 0; ++n) t.info.slug = fmt::format("{}-{}", base, n);
  slugs_.insert(t.info.slug);
  t.plan = std::move(plan);
  const std::string id = t.info.id;
  tenants_.emplace(id, std::move(t));
  return id;
}

Result<User> Store::AddUser(std::string_view tenantId, std::string_view email,
                            std::string_view name, std::string_view role, bool owner,
                            std::vector<std::string> permissions, std::string_view password) {
  std::lock_guard lock(mu_);
  return addUserLocked(tenantId, email, name, role, owner, std::move(permissions), password);
}

Result<User> Store::addUserLocked(std::string_view tenantId, std::string_view email,
                                  std::string_view name, std::string_view role, bool owner,
                                  std::vector<std::string> permissions, std::string_view password) {
  // Emails are unique across all tenants, compared in lower case; the email keeps the case it was
  // typed in.
  Tenant* t = tenant(tenantId);
  if (t == nullptr) return notFound("No such organization.");
  const std::string lower = base::ToLower(email);
  if (userByEmail_.count(lower) != 0) {
    return conflict("An account with this email already exists. Sign in instead.");
  }
  User u;
  u.id = newID();
  u.email = std::string(email);
  u.name = std::string(name);
  u.role = std::string(role);
  u.owner = owner;
  u.permissions = std::move(permissions);
  u.tenantId = t->info.id;
  // Each user gets a fresh 16-byte salt, so the same password gives a different hash for each
  // user.
  u.salt = RandomBytes(16);
  u.passwordHash = HashPassword(password, u.salt);
  userByEmail_[lower] = u.id;
  users_[u.id] = u;
  t->userIds.push_back(u.id);
  return u;
}

Result<User> Store::Signup(std::string_view company, std::string_view email,
                           std::string_view password, Millis /*now*/) {
  // Input is checked before locking; the email is trimmed but keeps its case.
  const std::string name = trimmed(company);
  const std::string mail = trimmed(email);
  if (auto e = checkText(name, "Company name")) return *e;
  if (!validEmail(mail)) return badInput("Enter a valid email address.");
  if (password.size() < 8) return badInput("Choose a password of at least 8 characters.");
  std::lock_guard lock(mu_);
  // Checked here, before the tenant exists, so a clashing signup does not leave an organization
  // without members behind.
  if (userByEmail_.count(base::ToLower(mail)) != 0) {
    return conflict("An account with this email already exists. Sign in instead.");
  }
  // Every signup gets a new tenant on the starter plan and becomes its owner with every
  // permission.
  const std::string tid = addTenantLocked(name, Plan{"starter", "Starter", 10, 1000, 10});
  std::vector<std::string> all(std::begin(kAllPermissions), std::end(kAllPermissions));
  return addUserLocked(tid, mail, "", "Owner", true, std::move(all), password);
}

Result<User> Store::Login(std::string_view email, std::string_view password) const {
  const Error wrong("Wrong email or password.", 401);
  // The email is trimmed and lower-cased to match the keys of userByEmail_.
  const std::string lower = base::ToLower(base::Trim(email));
  std::unique_lock lock(mu_);
  auto it = userByEmail_.find(lower);
  if (it == userByEmail_.end()) {
    lock.unlock();
    // Costs the same as a real check, so timing does not tell which addresses exist.
    (void)HashPassword(password, "no-such-user-salt");
    return wrong;
  }
  // The user is copied so the lock can be released before the password hash runs; other store
  // calls are not held up by it.
  const User u = users_.at(it->second);
  lock.unlock();
  // Unknown email and wrong password both give the same 401 error.
  if (!SameBytes(HashPassword(password, u.salt), u.passwordHash)) return wrong;
  return u;
}

Result<MeView> Store::Me(std::string_view userId, std::string_view tenantId) const {
  std::lock_guard lock(mu_);
  auto it = users_.find(std::string(userId));
  const Tenant* t = tenant(tenantId);
  // A session whose user was not found or belongs to another tenant gets 401 rather than 404.
  if (it == users_.end() || t == nullptr || it->second.tenantId != tenantId) {
    return Error("This session no longer belongs to a member of the organization.", 401);
  }
  return MeView{it->second, t->info, t->plan};
}

Result<OrgView> Store::Org(std::string_view tenantId) const {
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  if (t == nullptr) return notFound("No such organization.");
  OrgView o;
  o.tenant = t->info;
  // Every organization reports ACTIVE; nothing here stores another status.
  o.status = "ACTIVE";
  o.plan = t->plan;
  o.products = int64_t(t->products.size());
  o.licenses = int64_t(t->licenses.size());
  o.apiKeys = activeAPIKeys(*t);
  o.members = int64_t(t->userIds.size());
  // Only active machines count; deactivated ones stay in the list.
  o.machines = std::count_if(t->machines.begin(), t->machines.end(),
                             [](const Machine& m) { return m.active; });
  return o;
}

// ---- products and policies ----

std::vector<Product> Store::Products(std::string_view tenantId) const {
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  // Returns a copy, so callers can keep it after the lock is released.
  return t == nullptr ? std::vector<Product>{} : t->products;
}

Product Store::AddProduct(std::string_view tenantId, Product p) {
  std::lock_guard lock(mu_);
  // No validation and no plan limit; used by seeding.
  return addProductLocked(*tenant(tenantId), std::move(p));
}

Product Store::addProductLocked(Tenant& t, Product p) {
  if (p.id.empty()) p.id = newID();
  // A code supplied by the caller is kept, and in either case it is reserved so later products get
  // a numbered code.
  if (p.code.empty()) p.code = productCode(t, p.name);
  t.productCodes.insert(p.code);
  t.productIndex[p.id] = t.products.size();
  t.products.push_back(p);
  return p;
}

Result<Product> Store::CreateProduct(std::string_view tenantId, std::string_view name,
                                     std::string_view description, Millis now) {
  Product p;
  p.name = trimmed(name);
  p.description = trimmed(description);
  p.createdAt = now;
  // Checks run in this order: name, description length, plan limit, then a name clash within the
  // tenant regardless of case.
  if (auto e = checkText(p.name, "Product name")) return *e;
  if (p.description.size() > 1000)
    return badInput("Description is too long (at most 1000 characters).");
  std::lock_guard lock(mu_);
  Tenant* t = tenant(tenantId);
  if (t == nullptr) return notFound("No such organization.");
  // An empty plan.products means no limit on products.
  if (t->plan.products && int64_t(t->products.size()) >= *t->plan.products) {
    return Error(fmt::format("Your plan ({}) allows {} products.", t->plan.name, *t->plan.products),
                 403);
  }
  for (const auto& other : t->products) {
    if (base::EqualFold(other.name, p.name)) {
      return conflict(fmt::format("A product named {} already exists.", Quote(p.name)));
    }
  }
  return addProductLocked(*t, std::move(p));
}

std::vector<Policy> Store::Policies(std::string_view tenantId, std::string_view productId) const {
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  std::vector<Policy> out;
  if (t == nullptr) return out;
  for (const auto& p : t->policies) {
    // An empty productId returns every policy of the tenant.
    if (productId.empty() || p.productId == productId) out.push_back(p);
  }
  return out;
}

// No validation; the seeder relies on this to add policies as given.
Policy Store::AddPolicy(std::string_view tenantId, Policy p) {
  std::lock_guard lock(mu_);
  Tenant& t = *tenant(tenantId);
  if (p.id.empty()) p.id = newID();
  t.policyIndex[p.id] = t.policies.size();
  t.policies.push_back(p);
  return p;
}

// Perpetual policies must have no duration; subscriptions and trials need 1 to 36500 days.
// maxMachines may be empty for unlimited machines, or else must be at least 1.
Result<Policy> Store::CreatePolicy(std::string_view tenantId, const NewPolicy& in, Millis now) {
  Policy p;
  p.productId = in.productId;
  p.name = trimmed(in.name);
  p.type = in.type;
  p.maxMachines = in.maxMachines;
  p.durationDays = in.durationDays;
  p.createdAt = now;
  if (p.productId.empty()) return badInput("productId is required.");
  if (auto e = checkText(p.name, "Policy name")) return *e;
  if (p.type != "SUBSCRIPTION" && p.type != "PERPETUAL" && p.type != "TRIAL") {
    return badInput(fmt::format("Unknown policy type {}; use SUBSCRIPTION, PERPETUAL or TRIAL.",
                                Quote(p.type)));
  }
  if (p.maxMachines && *p.maxMachines < 1) {
    return badInput("maxMachines must be 1 or more, or null for unlimited machines.");
  }
  if (p.type == "PERPETUAL" && p.durationDays) {
    return badInput("A perpetual policy never expires; send durationDays as null.");
  }
  if (p.type != "PERPETUAL" &&
      (!p.durationDays || *p.durationDays < 1 || *p.durationDays > 36500)) {
    return badInput(
        "durationDays must be between 1 and 36500 for subscription and trial policies.");
  }
  std::lock_guard lock(mu_);
  Tenant* t = tenant(tenantId);
  if (t == nullptr) return notFound("No such organization.");
  // The product must belong to this tenant; an unknown id is bad input (422), not 404.
  auto product = t->productIndex.find(p.productId);
  if (product == t->productIndex.end()) {
    return badInput(fmt::format("No product with id {}.", Quote(p.productId)));
  }
  // Names clash only within one product, regardless of case; two products may each have a policy
  // named "Trial".
  for (const auto& other : t->policies) {
    if (other.productId == p.productId && base::EqualFold(other.name, p.name)) {
      return conflict(fmt::format("{} already has a policy named {}.",
                                  t->products[product->second].name, Quote(p.name)));
    }
  }
  p.id = newID();
  t->policyIndex[p.id] = t->policies.size();
  t->policies.push_back(p);
  return p;
}

// ---- licences ----

void Store::EachLicense(std::string_view tenantId, std::string_view productId,
                        std::string_view status,
                        const std::function<void(const License&)>& visit) const {
  // The status filter is upper-cased, so "active" matches ACTIVE; an empty filter matches every
  // status.
  const std::string wanted = base::ToUpper(status);
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  if (t == nullptr) return;
  // Walks from the back, so the newest licences come first, in creation order after SortLicenses.
  for (auto it = t->licenses.rbegin(); it != t->licenses.rend(); ++it) {
    if (!productId.empty() && it->productId != productId) continue;
    if (!wanted.empty() && it->status != wanted) continue;
    // visit runs while mu_ is held, so other store calls wait until the walk ends.
    visit(*it);
  }
}

Result<License> Store::GetLicense(std::string_view tenantId, std::string_view id) const {
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  // An unknown tenant and an unknown licence id give the same 404.
  const size_t* at = t == nullptr ? nullptr : lookup(t->licenseIndex, id);
  if (at == nullptr) {
    return notFound(fmt::format("No license with id {}.", Quote(id)));
  }
  return t->licenses[*at];
}

License Store::AddLicense(std::string_view tenantId, License l) {
  std::lock_guard lock(mu_);
  return addLicenseLocked(*tenant(tenantId), std::move(l));
}

// Reserves room once for the whole batch, then adds each licence under a single lock.
void Store::AddLicenses(std::string_view tenantId, std::vector<License> batch) {
  std::lock_guard lock(mu_);
  Tenant& t = *tenant(tenantId);
  t.licenses.reserve(t.licenses.size() + batch.size());
  t.licenseIndex.reserve(t.licenses.size() + batch.size());
  licenseKeys_.reserve(licenseKeys_.size() + batch.size());
  for (auto& l : batch) addLicenseLocked(t, std::move(l));
}

// The returned reference points into t.licenses and stays valid only until the next push_back;
// IssueLicense copies it before returning.
const License& Store::addLicenseLocked(Tenant& t, License l) {
  if (l.id.empty()) l.id = newID();
  if (l.key.empty()) {
    l.key = newLicenseKey();
  } else {
    // A key supplied by the caller is reserved as it is; only generated keys are checked against
    // existing ones.
    licenseKeys_.insert(l.key);
  }
  // An updatedAt of zero is taken as unset and copied from createdAt.
  if (l.updatedAt == 0) l.updatedAt = l.createdAt;
  t.licenseIndex[l.id] = t.licenses.size();
  t.licenses.push_back(std::move(l));
  return t.licenses.back();
}

void Store::SortLicenses(std::string_view tenantId) {
  std::lock_guard lock(mu_);
  Tenant& t = *tenant(tenantId);
  // Stable, so licences with the same createdAt keep their relative order; the loop after it
  // rebuilds positions because the sort moved them.
  std::stable_sort(t.licenses.begin(), t.licenses.end(),
                   [](const License& a, const License& b) { return a.createdAt < b.createdAt; });
  for (size_t i = 0; i < t.licenses.size(); ++i) t.licenseIndex[t.licenses[i].id] = i;
}

Result<License> Store::IssueLicense(std::string_view tenantId, std::string_view policyId,
                                    std::string_view email, std::string_view name, Millis now) {
  License l;
  l.policyId = std::string(policyId);
  l.customerEmail = trimmed(email);
  l.customerName = trimmed(name);
  l.status = "ACTIVE";
  l.createdAt = l.updatedAt = now;
  if (l.policyId.empty()) return badInput("policyId is required.");
  if (!validEmail(l.customerEmail)) return badInput("Enter a valid customer email address.");
  if (l.customerName.size() > kMaxText) return badInput("Customer name is too long.");
  std::lock_guard lock(mu_);
  Tenant* t = tenant(tenantId);
  if (t == nullptr) return notFound("No such organization.");
  // The policy must belong to this tenant; it supplies the product and the expiry.
  auto policy = t->policyIndex.find(l.policyId);
  if (policy == t->policyIndex.end()) {
    return badInput(fmt::format("No policy with id {}.", Quote(l.policyId)));
  }
  // The plan limit counts every licence, revoked and expired ones included.
  if (t->plan.licenses && int64_t(t->licenses.size()) >= *t->plan.licenses) {
    return Error(fmt::format("Your plan ({}) allows {} licenses.", t->plan.name, *t->plan.licenses),
                 403);
  }
  const Policy& p = t->policies[policy->second];
  l.productId = p.productId;
  // Example: a 14-day policy issued at now expires at now + 14 * 86,400,000 ms; a policy with no
  // duration gives no expiry.
  if (p.durationDays) l.expiresAt = now + *p.durationDays * kDay;
  return License(addLicenseLocked(*t, std::move(l)));
}

Result<License> Store::ChangeLicense(std::string_view tenantId, std::string_view id,
                                     std::string_view action, Millis now) {
  struct Rule {
    std::string_view action, from1, from2, to, allowed, past;
  };
  // Each action names the statuses it may start from and the status it ends in; from2 is empty
  // when there is only one start status.
  static constexpr Rule kRules[] = {
      {"suspend", "ACTIVE", "", "SUSPENDED", "active", "suspended"},
      {"reinstate", "SUSPENDED", "", "ACTIVE", "suspended", "reinstated"},
      {"revoke", "ACTIVE", "SUSPENDED", "REVOKED", "active or suspended", "revoked"},
  };
  const Rule* rule = nullptr;
  for (const auto& r : kRules) {
    if (r.action == action) rule = &r;
  }
  // An unknown action gives 404 before any lock is taken.
  if (rule == nullptr) return notFound(fmt::format("Unknown license action {}.", Quote(action)));
  std::lock_guard lock(mu_);
  Tenant* t = tenant(tenantId);
  const size_t* at = t == nullptr ? nullptr : lookup(t->licenseIndex, id);
  if (at == nullptr) {
    return notFound(fmt::format("No license with id {}.", Quote(id)));
  }
  License& l = t->licenses[*at];
  // Example: revoking a REVOKED licence gives 409 with "This license is revoked; only active or
  // suspended licenses can be revoked."
  if (l.status != rule->from1 && (rule->from2.empty() || l.status != rule->from2)) {
    return conflict(fmt::format("This license is {}; only {} licenses can be {}.",
                                base::ToLower(l.status), rule->allowed, rule->past));
  }
  l.status = std::string(rule->to);
  l.updatedAt = now;
  return l;
}

// ---- machines and check logs ----

Result<std::vector<Machine>> Store::Machines(std::string_view tenantId,
                                             std::string_view licenseId) const {
  // An empty licenseId gives 422 and an unknown one 404; a known licence with no machines gives an
  // empty list.
  if (licenseId.empty()) return badInput("licenseId is required.");
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  if (t == nullptr || t->licenseIndex.count(std::string(licenseId)) == 0) {
    return notFound(fmt::format("No license with id {}.", Quote(licenseId)));
  }
  std::vector<Machine> out;
  auto it = t->machinesByLicense.find(std::string(licenseId));
  if (it != t->machinesByLicense.end()) {
    // Machines come back in the order they were added.
    for (size_t i : it->second) out.push_back(t->machines[i]);
  }
  return out;
}

Result<std::vector<Validation>> Store::ValidationLog(std::string_view tenantId,
                                                     std::string_view licenseId) const {
  if (licenseId.empty()) return badInput("licenseId is required.");
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  if (t == nullptr || t->licenseIndex.count(std::string(licenseId)) == 0) {
    return notFound(fmt::format("No license with id {}.", Quote(licenseId)));
  }
  std::vector<Validation> out;
  auto it = t->validationsByLicense.find(std::string(licenseId));
  if (it != t->validationsByLicense.end()) {
    for (size_t i : it->second) out.push_back(t->validations[i]);
  }
  // Newest check first; checks with the same time keep the order they were added in.
  std::stable_sort(out.begin(), out.end(),
                   [](const Validation& a, const Validation& b) { return a.at > b.at; });
  return out;
}

// No check of the licence or of its machine limit; used by seeding.
Machine Store::AddMachine(std::string_view tenantId, Machine m) {
  std::lock_guard lock(mu_);
  Tenant& t = *tenant(tenantId);
  if (m.id.empty()) m.id = newID();
  t.machineIndex[m.id] = t.machines.size();
  // The index is recorded before push_back, so it equals the new machine's position.
  t.machinesByLicense[m.licenseId].push_back(t.machines.size());
  t.machines.push_back(m);
  return m;
}

void Store::AddValidation(std::string_view tenantId, Validation v) {
  std::lock_guard lock(mu_);
  Tenant& t = *tenant(tenantId);
  if (v.id.empty()) v.id = newID();
  // Same pattern: the position is recorded before the check is appended.
  t.validationsByLicense[v.licenseId].push_back(t.validations.size());
  t.validations.push_back(std::move(v));
}

Result<Machine> Store::DeactivateMachine(std::string_view tenantId, std::string_view id,
                                         Millis now) {
  std::lock_guard lock(mu_);
  Tenant* t = tenant(tenantId);
  const size_t* at = t == nullptr ? nullptr : lookup(t->machineIndex, id);
  if (at == nullptr) {
    return notFound(fmt::format("No machine with id {}.", Quote(id)));
  }
  Machine& m = t->machines[*at];
  // A second deactivation gives 409 and leaves the first deactivatedAt in place.
  if (!m.active) return conflict("This machine is already deactivated.");
  m.active = false;
  m.deactivatedAt = now;
  return m;
}

// ---- API keys ----

std::vector<APIKey> Store::APIKeys(std::string_view tenantId) const {
  std::lock_guard lock(mu_);
  const Tenant* t = tenant(tenantId);
  return t == nullptr ? std::vector<APIKey>{} : t->apiKeys;
}

APIKey Store::AddAPIKey(std::string_view tenantId, APIKey k) {
  std::lock_guard lock(mu_);
  Tenant& t = *tenant(tenantId);
  if (k.id.empty()) k.id = newID();
  t.apiKeyIndex[k.id] = t.apiKeys.size();
  t.apiKeys.push_back(k);
  return k;
}

Result<std::pair<APIKey, std::string>> Store::CreateAPIKey(std::string_view tenantId,
                                                           std::string_view name, Millis now) {
  APIKey k;
  k.name = trimmed(name);
  k.createdAt = now;
  if (auto e = checkText(k.name, "API key name")) return *e;
  // The secret is drawn from the secure generator and only its visible prefix is kept.
  std::string secret = "tb_live_" + RandomAlnum(32);
  // The prefix is "tb_live_" plus the first 4 random characters; the full secret is returned once,
  // in the pair, and is not stored.
  k.prefix = secret.substr(0, 12);
  std::lock_guard lock(mu_);
  Tenant* t = tenant(tenantId);
  if (t == nullptr) return notFound("No such organization.");
  // Only active keys count against the plan, so revoking a key frees a place.
  if (t->plan.apiKeys && activeAPIKeys(*t) >= *t->plan.apiKeys) {
    return Error(
        fmt::format("Your plan ({}) allows {} active API keys.", t->plan.name, *t->plan.apiKeys),
        403);
  }
  k.id = newID();
  t->apiKeyIndex[k.id] = t->apiKeys.size();
  t->apiKeys.push_back(k);
  return std::make_pair(k, std::move(secret));
}

Result<void> Store::RevokeAPIKey(std::string_view tenantId, std::string_view id, Millis now) {
  std::lock_guard lock(mu_);
  Tenant* t = tenant(tenantId);
  const size_t* at = t == nullptr ? nullptr : lookup(t->apiKeyIndex, id);
  if (at == nullptr) {
    return notFound(fmt::format("No API key with id {}.", Quote(id)));
  }
  APIKey& k = t->apiKeys[*at];
  // Revoking twice gives 409 and keeps the first revokedAt.
  if (k.revokedAt) return conflict("This API key is already revoked.");
  k.revokedAt = now;
  return {};
}

// ---- numbers ----

LicensingStats Store::Licensing(std::string_view tenantId) const {
  std::lock_guard lock(mu_);
  LicensingStats s;
  const Tenant* t = tenant(tenantId);
  // An unknown tenant gives all-zero counts rather than an error.
  if (t == nullptr) return s;
  s.products = int64_t(t->products.size());
  s.policies = int64_t(t->policies.size());
  s.licenses = int64_t(t->licenses.size());
  s.activeLicenses = std::count_if(t->licenses.begin(), t->licenses.end(),
                                   [](const License& l) { return l.status == "ACTIVE"; });
  return s;
}

ValidationStats Store::Validations(std::string_view tenantId, Millis now) const {
  std::lock_guard lock(mu_);
  ValidationStats s;
  const Tenant* t = tenant(tenantId);
  if (t == nullptr) return s;
  // "Today" means the 24 hours before now, with the boundary itself excluded; activations count
  // whether or not the machine is still active.
  const Millis since = now - kDay;
  for (const auto& m : t->machines) {
    if (m.active) ++s.activeMachines;
    if (m.activatedAt > since) ++s.activationsToday;
  }
  for (const auto& v : t->validations) {
    if (v.at > since) ++s.validationsToday;
  }
  return s;
}

std::vector<Component> Store::Health() const {
  std::lock_guard lock(mu_);
  // Returns a copy of the list last set.
  return health_;
}

void Store::SetHealth(std::vector<Component> components) {
  std::lock_guard lock(mu_);
  health_ = std::move(components);
}

}  // namespace tallybrook::devserver
