#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "records.h"

// The in-memory service: organizations with their users, products, policies, licences,
// machines, check logs and API keys, and the rules that change them. Every failure is a
// base::Error whose message is the detail shown to the caller and whose status is the HTTP
// status to answer with. One mutex guards everything; callers never see references inside.
//
// List order: creation order (oldest first), except licences and check logs, which come
// newest first.
namespace tallybrook::devserver {

template <class T>
using Result = base::Result<T>;

inline constexpr const char* kAllPermissions[] = {
    "licenses.read", "licenses.write", "products.write", "api_keys.write", "analytics.read"};

struct MeView {
  User user;
  TenantInfo tenant;
  Plan plan;
};

struct OrgView {
  TenantInfo tenant;
  std::string status;
  Plan plan;
  int64_t products = 0, licenses = 0, apiKeys = 0, members = 0, machines = 0;
};

struct NewPolicy {
  std::string productId, name, type;
  std::optional<int64_t> maxMachines, durationDays;
};

struct LicensingStats {
  int64_t products = 0, policies = 0, licenses = 0, activeLicenses = 0;
};

struct ValidationStats {
  int64_t activeMachines = 0, activationsToday = 0, validationsToday = 0;
};

class Store {
 public:
  // Ids and licence keys come from a generator with a fixed seed, so a server that is given
  // the same requests hands out the same ids.
  Store();

  // Sign-up and sign-in.
  Result<User> Signup(std::string_view company, std::string_view email, std::string_view password,
                      Millis now);
  Result<User> Login(std::string_view email, std::string_view password) const;
  // The user a token names, still a member of the tenant it names.
  Result<MeView> Me(std::string_view userId, std::string_view tenantId) const;
  Result<OrgView> Org(std::string_view tenantId) const;

  std::vector<Product> Products(std::string_view tenantId) const;
  Result<Product> CreateProduct(std::string_view tenantId, std::string_view name,
                                std::string_view description, Millis now);

  // An empty product id lists every policy.
  std::vector<Policy> Policies(std::string_view tenantId, std::string_view productId) const;
  Result<Policy> CreatePolicy(std::string_view tenantId, const NewPolicy& p, Millis now);

  // Calls visit for each licence matching the filters, newest first, under the store's lock
  // (so large lists are written without copies). Empty filters match everything; status is
  // compared upper-cased.
  void EachLicense(std::string_view tenantId, std::string_view productId, std::string_view status,
                   const std::function<void(const License&)>& visit) const;
  Result<License> GetLicense(std::string_view tenantId, std::string_view id) const;
  Result<License> IssueLicense(std::string_view tenantId, std::string_view policyId,
                               std::string_view email, std::string_view name, Millis now);
  // action is "suspend", "reinstate" or "revoke".
  Result<License> ChangeLicense(std::string_view tenantId, std::string_view id,
                                std::string_view action, Millis now);

  Result<std::vector<Machine>> Machines(std::string_view tenantId,
                                        std::string_view licenseId) const;
  Result<std::vector<Validation>> ValidationLog(std::string_view tenantId,
                                                std::string_view licenseId) const;
  Result<Machine> DeactivateMachine(std::string_view tenantId, std::string_view id, Millis now);

  std::vector<APIKey> APIKeys(std::string_view tenantId) const;
  // The new key and its whole secret, which is not kept.
  Result<std::pair<APIKey, std::string>> CreateAPIKey(std::string_view tenantId,
                                                      std::string_view name, Millis now);
  Result<void> RevokeAPIKey(std::string_view tenantId, std::string_view id, Millis now);

  LicensingStats Licensing(std::string_view tenantId) const;
  // "Today" is the last 24 hours before now.
  ValidationStats Validations(std::string_view tenantId, Millis now) const;

  std::vector<Component> Health() const;

  // Building blocks for seeding: no permission or plan checks, ids filled in when empty.
  std::string AddTenant(std::string_view name, Plan plan);
  Result<User> AddUser(std::string_view tenantId, std::string_view email, std::string_view name,
                       std::string_view role, bool owner, std::vector<std::string> permissions,
                       std::string_view password);
  Product AddProduct(std::string_view tenantId, Product p);
  Policy AddPolicy(std::string_view tenantId, Policy p);
  License AddLicense(std::string_view tenantId, License l);
  void AddLicenses(std::string_view tenantId, std::vector<License> batch);
  Machine AddMachine(std::string_view tenantId, Machine m);
  void AddValidation(std::string_view tenantId, Validation v);
  APIKey AddAPIKey(std::string_view tenantId, APIKey k);
  void SetHealth(std::vector<Component> components);
  // Puts a tenant's licences in order of creation after licences were added out of order.
  void SortLicenses(std::string_view tenantId);

 private:
  struct Tenant {
    TenantInfo info;
    Plan plan;
    std::vector<std::string> userIds;
    std::vector<Product> products;
    std::unordered_map<std::string, size_t> productIndex;
    std::unordered_set<std::string> productCodes;
    std::vector<Policy> policies;
    std::unordered_map<std::string, size_t> policyIndex;
    std::vector<License> licenses;  // oldest first
    std::unordered_map<std::string, size_t> licenseIndex;
    std::vector<Machine> machines;
    std::unordered_map<std::string, size_t> machineIndex;
    std::unordered_map<std::string, std::vector<size_t>> machinesByLicense;
    std::vector<Validation> validations;
    std::unordered_map<std::string, std::vector<size_t>> validationsByLicense;
    std::vector<APIKey> apiKeys;
    std::unordered_map<std::string, size_t> apiKeyIndex;
  };

  Tenant* tenant(std::string_view id);
  const Tenant* tenant(std::string_view id) const;
  std::string newID();
  std::string newLicenseKey();
  std::string productCode(const Tenant& t, std::string_view name) const;
  std::string addTenantLocked(std::string_view name, Plan plan);
  Result<User> addUserLocked(std::string_view tenantId, std::string_view email,
                             std::string_view name, std::string_view role, bool owner,
                             std::vector<std::string> permissions, std::string_view password);
  Product addProductLocked(Tenant& t, Product p);
  const License& addLicenseLocked(Tenant& t, License l);
  int64_t activeAPIKeys(const Tenant& t) const;

  mutable std::mutex mu_;
  std::mt19937_64 rng_;
  std::unordered_map<std::string, Tenant> tenants_;
  std::unordered_map<std::string, User> users_;
  std::unordered_map<std::string, std::string> userByEmail_;  // lower-cased e-mail -> user id
  std::unordered_set<std::string> licenseKeys_;
  std::unordered_set<std::string> slugs_;
  std::vector<Component> health_;
};

}  // namespace tallybrook::devserver
