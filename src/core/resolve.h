#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/records.h"
#include "base/error.h"

// The references of many rows resolved against lists loaded once, for work on many records at
// a time: the same rules as core/match.h, with no request per row.
namespace tallybrook::core {

// The policy a row names: by id or name (any case), among the policies of the product named by
// productReference (id, name or code, any case) when that is not empty. A blank
// policyReference names the only policy there is. Fails naming what to give otherwise.
base::Result<api::Policy> ResolvePolicy(const std::vector<api::Product>& products,
                                        const std::vector<api::Policy>& policies,
                                        std::string_view productReference,
                                        std::string_view policyReference);

// The licences of a list, looked up by reference as often as needed: built in one pass, each
// lookup then reads only what the reference can name. The list must outlive the index.
class LicenseIndex {
 public:
  explicit LicenseIndex(const std::vector<api::License>& licenses);

  // The licences a reference names, in the list's order: the one with the id; else the first
  // non-empty group of exact key, key prefix and customer e-mail (keys and e-mails in any
  // case). Fails when none does.
  base::Result<std::vector<const api::License*>> Find(std::string_view reference) const;

 private:
  const std::vector<api::License>& licenses_;
  std::unordered_map<std::string, size_t> ids_;                  // lower-case id
  std::vector<std::pair<std::string, size_t>> keys_;             // lower-case key, sorted
  std::unordered_map<std::string, std::vector<size_t>> emails_;  // folded e-mail
};

// One reference looked up in a list, by the rules of LicenseIndex::Find.
base::Result<std::vector<const api::License*>> FindLicensesIn(
    const std::vector<api::License>& licenses, std::string_view reference);

}  // namespace tallybrook::core
