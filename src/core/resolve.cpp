/*
 * Resolves the references of many rows against product, policy and licence lists already in
 * memory. ResolvePolicy first settles the product, then filters the policies to it and matches
 * them by id or name, and turns each no-match or many-match case into its own message.
 * LicenseIndex makes one pass over the licence list to build an id map, a sorted key list and
 * e-mail groups. It keeps a reference to the list, so every pointer it returns points into the
 * caller's vector. FindLicensesIn builds a throwaway index for a single lookup.
 */
#include "core/resolve.h"

#include <fmt/format.h>

#include <algorithm>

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
      // The first product that matches wins; a later product with the same name or code is never
      // considered.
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
    // With no product reference, policies of every product stay in scope, which is how a shared
    // policy name becomes ambiguous.
    if (product != nullptr && p.ProductID != product->ID) continue;
    // A blank policy reference accepts every policy in scope, so it resolves only when exactly one
    // exists.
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
  // Reached only with a non-empty reference and two or more matches. For example, two products
  // each having a policy "Pro", with no product given, yields "2 products have a policy named
  // ...".
  return base::Error(
      fmt::format("{} products have a policy named {}; give a product column or "
                  "--product",
                  found.size(), base::QuoteInput(policyRef)));
}

LicenseIndex::LicenseIndex(const std::vector<api::License>& licenses) : licenses_(licenses) {
  ids_.reserve(licenses.size());
  keys_.reserve(licenses.size());
  emails_.reserve(licenses.size());
  for (size_t i = 0; i < licenses.size(); ++i) {
    const api::License& l = licenses[i];
    ids_.emplace(base::ToLower(l.ID), i);  // the first of a repeated id, as a scan finds it
    // Each key is stored with its list position, so equal keys sort by position and every hit maps
    // back to a licence.
    keys_.emplace_back(base::ToLower(l.Key), i);
    emails_[term::FoldCase(l.CustomerEmail)].push_back(i);
  }
  // Sorting puts every key that starts with a given prefix into one contiguous run beginning at
  // its lower_bound.
  std::sort(keys_.begin(), keys_.end());
}

base::Result<std::vector<const api::License*>> LicenseIndex::Find(
    std::string_view reference) const {
  const std::string_view ref = base::Trim(reference);
  // Key order differs from list order, so the collected positions are sorted back before being
  // turned into pointers.
  auto inListOrder = [this](std::vector<size_t> at) {
    std::sort(at.begin(), at.end());
    std::vector<const api::License*> found;
    found.reserve(at.size());
    for (size_t i : at) found.push_back(&licenses_[i]);
    return found;
  };
  if (!ref.empty()) {
    const std::string lower = base::ToLower(ref);
    // A reference shaped like an id is only ever looked up as an id. When no licence has that id,
    // it falls through to the failure without trying keys or e-mails.
    if (isLicenseID(ref)) {
      if (auto it = ids_.find(lower); it != ids_.end()) {
        return std::vector<const api::License*>{&licenses_[it->second]};
      }
    } else {
      // The exact keys, then the longer keys that start with the reference: one run of the
      // sorted keys.
      std::vector<size_t> exact, longer;
      // Pairing the key with position 0 places the search before every entry with that key. The
      // loop stops at the first key that does not start with the reference. For example, "ab"
      // against "ab", "abc" and "abd" puts "ab" in exact and the other two in longer, and only
      // exact is returned.
      for (auto it = std::lower_bound(keys_.begin(), keys_.end(), std::make_pair(lower, size_t{0}));
           it != keys_.end() && base::StartsWith(it->first, lower); ++it) {
        (it->first.size() == lower.size() ? exact : longer).push_back(it->second);
      }
      if (!exact.empty()) return inListOrder(std::move(exact));
      if (!longer.empty()) return inListOrder(std::move(longer));
      // E-mails are tried only when no key starts with the reference.
      if (auto it = emails_.find(term::FoldCase(ref)); it != emails_.end()) {
        return inListOrder(it->second);
      }
    }
  }
  // A blank reference also ends here.
  return base::Error(fmt::format("no license matches {}", base::QuoteInput(ref)));
}

base::Result<std::vector<const api::License*>> FindLicensesIn(
    const std::vector<api::License>& licenses, std::string_view reference) {
  // The whole index is built for one lookup, so code resolving many references should keep a
  // LicenseIndex instead.
  return LicenseIndex(licenses).Find(reference);
}

}  // namespace tallybrook::core
