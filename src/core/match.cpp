/*
 * Resolves the references people type into service records. MatchLicenses fetches a single licence
 * directly for a UUID, lists every licence for a blank reference, and otherwise streams the list
 * through EachLicense, sorting the matches into three ranked groups. MatchProducts and
 * MatchPolicies fetch their whole lists; they compare ids exactly and names or codes with letter
 * case folded. MatchPolicies narrows the policies to one product through MatchProducts first.
 * Failures quote the reference with base::QuoteInput and name the listing command to run.
 */
#include "core/match.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "term/text.h"

namespace tallybrook::core {

bool isLicenseID(std::string_view s) {
  // A fixed shape checked by hand: nothing to build at start-up, and no regex engine to run.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // The dashes must sit at 8, 13, 18 and 23, giving the 8-4-4-4-12 groups, and hex digits of
    // either case fill every other place.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool statusAllowed(std::string_view status, const std::vector<std::string>& allowed) {
  // An empty list allows any status.
  if (allowed.empty()) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& a) { return base::EqualFold(a, status); });
}

base::Result<std::vector<api::License>> MatchLicenses(const api::Client& client,
                                                      std::string_view reference) {
  // Trimming comes before both the UUID test and the comparisons, so " ab12 " is searched as
  // "ab12".
  const std::string ref(base::Trim(reference));
  if (isLicenseID(ref)) {
    TRY(auto one, client.License(ref));
    return std::vector<api::License>{std::move(one)};
  }
  // A blank reference returns every licence, with no search.
  if (ref.empty()) return client.Licenses("", "");

  // The list is searched as it arrives: only the licences that match are kept.
  std::vector<api::License> groups[3];
  TRYV(client.EachLicense("", "", [&](api::License& l) {
    // Keys are ASCII: compared in place, letter case folded, with no copy per licence.
    const std::string_view key = l.Key;
    if (base::EqualFold(key, ref)) {
      groups[0].push_back(std::move(l));
      return false;  // keys are unique, and a whole key wins over every other match
    } else if (key.size() > ref.size() && base::EqualFold(key.substr(0, ref.size()), ref)) {
      groups[1].push_back(std::move(l));
    } else if (term::EqualFold(l.CustomerEmail, ref)) {
      groups[2].push_back(std::move(l));
    }
    // Returning true asks for the next licence.
    return true;
  }));
  for (auto& group : groups) {
    // The first non-empty group is moved out, and the lower-ranked groups are dropped.
    if (!group.empty()) return std::move(group);
  }
  return base::Error(fmt::format("no license matches {}. List them with `tallybrook licenses`",
                                 base::QuoteInput(ref)));
}

base::Error ErrAmbiguousLicense(std::string_view reference, size_t count) {
  return base::Error(fmt::format("{} matches {} licenses; use more of the key, or the license id",
                                 base::QuoteInput(reference), count));
}

base::Result<std::vector<api::Product>> MatchProducts(const api::Client& client,
                                                      std::string_view reference) {
  TRY(auto products, client.Products());
  // An empty product list fails even for a blank reference.
  if (products.empty()) {
    return base::Error("you have no products yet. Create one with `tallybrook products create`");
  }
  if (reference.empty()) return products;
  // The first match in list order wins. Ids are compared exactly, names and codes with letter case
  // folded.
  for (auto& p : products) {
    if (p.ID == reference || term::EqualFold(p.Name, reference) ||
        term::EqualFold(p.Code, reference)) {
      return std::vector<api::Product>{std::move(p)};
    }
  }
  return base::Error(fmt::format("no product matches {}. List them with `tallybrook products`",
                                 base::QuoteInput(reference)));
}

base::Result<std::vector<api::Policy>> MatchPolicies(const api::Client& client,
                                                     std::string_view policyReference,
                                                     std::string_view productReference) {
  // productId stays empty when no product is named.
  std::string productId;
  if (!productReference.empty()) {
    TRY(auto product, MatchProducts(client, productReference));
    // A non-empty reference gives exactly one product on success, so front() is that product.
    productId = std::move(product.front().ID);
  }
  TRY(auto policies, client.Policies(productId));
  if (policies.empty()) {
    return base::Error(
        "there are no policies yet. A policy sets the terms (type, machines, duration): "
        "`tallybrook policies create`");
  }
  if (policyReference.empty()) return policies;

  std::vector<api::Policy> matches;
  for (auto& p : policies) {
    // Names can repeat across products, so every match is collected.
    if (p.ID == policyReference || term::EqualFold(p.Name, policyReference)) {
      matches.push_back(std::move(p));
    }
  }
  // Example: two products each have a policy named "Standard", and "standard" is given without a
  // product, so the message reads "2 products have a policy named …".
  if (matches.size() > 1) {
    return base::Error(fmt::format("{} products have a policy named {}; add --product",
                                   matches.size(), base::QuoteInput(policyReference)));
  }
  if (matches.empty()) {
    return base::Error(fmt::format("no policy matches {}. List them with `tallybrook policies`",
                                   base::QuoteInput(policyReference)));
  }
  return matches;
}

}  // namespace tallybrook::core
