#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "base/error.h"
#include "commands/context.h"

// Turning the loose references people type (a product by name, code or id; a policy by name or
// id; a licence by key, key prefix, id or customer e-mail) into exactly one record. Where a
// reference is missing or ambiguous, a terminal gets a picker and a script a message naming
// what to pass.
namespace tallybrook::commands {

// A licence id: a UUID in either letter case, nothing around it. Compiled once, at start-up.
const std::regex& uuidPattern();
// Whether the whole text is a licence id.
bool isLicenseID(std::string_view s);

// Record id -> name. An id the table lacks reads as the empty text (see nameOf).
using NameTable = std::unordered_map<std::string, std::string>;
const std::string& nameOf(const NameTable& table, const std::string& id);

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

// Product id -> name, policy id -> name. Never fail: a failed request gives an empty table.
NameTable productNames(const api::Client& client);
NameTable policyNames(const api::Client& client);

}  // namespace tallybrook::commands
