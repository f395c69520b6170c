#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "base/error.h"
#include "commands/context.h"

// Turning the loose references people type into exactly one record (the matching itself is
// core's). Where a reference is missing or ambiguous, a terminal gets a picker and a script a
// message naming what to pass.
namespace tallybrook::commands {

// One licence from a reference. A UUID is fetched directly (allowed is not applied there);
// otherwise the list is searched: exact key, then key prefix, then customer e-mail. An empty
// allowed list allows every status; it only narrows what the picker offers.
base::Result<api::License> findLicense(Context& ctx, const api::Client& client,
                                       std::string_view reference,
                                       const std::vector<std::string>& allowed);

// A picker over the candidates in an allowed status; fails in a script.
base::Result<api::License> pickLicense(Context& ctx, const api::Client& client,
                                       const std::vector<api::License>& candidates,
                                       const std::vector<std::string>& allowed);

// A product by id, name or code (the first that matches); empty: the only one, or a picker.
base::Result<api::Product> findProduct(Context& ctx, const api::Client& client,
                                       std::string_view reference);

// A policy by id or name, narrowed to a product when productReference is not empty; empty
// policyReference: the only one, or a picker.
base::Result<api::Policy> findPolicy(Context& ctx, const api::Client& client,
                                     std::string_view policyReference,
                                     std::string_view productReference);

}  // namespace tallybrook::commands
