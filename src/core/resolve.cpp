#include "core/resolve.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "core/match.h"
#include "term/text.h"

namespace tallybrook::core {

base::Result<api::Policy> ResolvePolicy(const std::vector<api::Product>& products,
                                        const std::vector<api::Policy>& policies,
                                        std::string_view productReference,
                                        std::string_view policyReference) {
  const std::string_view productRef = base::Trim(productReference);
  const std::string_view policyRef = base::Trim(policyReference);
  const api::Product* product = nullptr;
  if (!productRef.empty()) {
    for (const auto& p : products) {
      if (p.ID == productRef || term::EqualFold(p.Name, productRef) ||
          term::EqualFold(p.Code, productRef)) {
        product = &p;
        break;
      }
    }
    if (product == nullptr) {
      return base::Error(fmt::format("no product matches {}", base::QuoteInput(productRef)));
    }
  }
  std::vector<const api::Policy*> found;
  for (const auto& p : policies) {
    if (product != nullptr && p.ProductID != product->ID) continue;
    if (policyRef.empty() || p.ID == policyRef || term::EqualFold(p.Name, policyRef)) {
      found.push_back(&p);
    }
  }
  if (found.size() == 1) return *found.front();
  if (policyRef.empty()) {
    if (found.empty()) return base::Error("there are no policies to issue under");
    return base::Error("which policy? Give a policy column or --policy");
  }
  if (found.empty()) {
    return base::Error(fmt::format("no policy matches {}", base::QuoteInput(policyRef)));
  }
  return base::Error(
      fmt::format("{} products have a policy named {}; give a product column or "
                  "--product",
                  found.size(), base::QuoteInput(policyRef)));
}

base::Result<std::vector<const api::License*>> FindLicensesIn(
    const std::vector<api::License>& licenses, std::string_view reference) {
  const std::string_view ref = base::Trim(reference);
  std::vector<const api::License*> groups[3];
  if (!ref.empty()) {
    const bool id = isLicenseID(ref);
    for (const auto& l : licenses) {
      if (id) {
        if (base::EqualFold(l.ID, ref)) return std::vector<const api::License*>{&l};
        continue;
      }
      const std::string_view key = l.Key;
      if (base::EqualFold(key, ref)) {
        groups[0].push_back(&l);
      } else if (key.size() > ref.size() && base::EqualFold(key.substr(0, ref.size()), ref)) {
        groups[1].push_back(&l);
      } else if (term::EqualFold(l.CustomerEmail, ref)) {
        groups[2].push_back(&l);
      }
    }
  }
  for (auto& group : groups) {
    if (!group.empty()) return std::move(group);
  }
  return base::Error(fmt::format("no license matches {}", base::QuoteInput(ref)));
}

}  // namespace tallybrook::core
