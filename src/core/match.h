#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "base/error.h"

// Turning the loose references people type (a product by name, code or id; a policy by name or
// id; a licence by key, key prefix, id or customer e-mail) into the records they name. Each
// Match function returns the candidates a reference leaves: one record when it names one, and
// several when it is blank (every record) or, for licences, names more than one. Choosing among
// several is the caller's: a picker on a terminal, a message naming what to pass in a script.
namespace tallybrook::core {

// Whether the whole text is a licence id: a UUID (8-4-4-4-12 hexadecimal digits) in either
// letter case, nothing around it.
bool isLicenseID(std::string_view s);

// Whether a status is among the allowed ones (in any case); an empty list allows every status.
bool statusAllowed(std::string_view status, const std::vector<std::string>& allowed);

// The licences a reference (trimmed here) names. A licence id is fetched alone and returned
// whatever its status; otherwise the list is searched and the first non-empty group of exact
// key, key prefix and customer e-mail (in any case) is the answer. Fails when nothing matches.
base::Result<std::vector<api::License>> MatchLicenses(const api::Client& client,
                                                      std::string_view reference);
// The failure for a reference that names count licences where one is needed.
base::Error ErrAmbiguousLicense(std::string_view reference, size_t count);

// The first product whose id is the reference, or whose name or code is, in any case; every
// product for an empty reference. Fails when there are no products or nothing matches.
base::Result<std::vector<api::Product>> MatchProducts(const api::Client& client,
                                                      std::string_view reference);

// The policies a reference names, among those of the product productReference names when that
// is not empty: the one policy whose id or name (in any case) is the reference, or every policy
// for an empty reference. Fails when there are none, nothing matches or several do.
base::Result<std::vector<api::Policy>> MatchPolicies(const api::Client& client,
                                                     std::string_view policyReference,
                                                     std::string_view productReference);

}  // namespace tallybrook::core
