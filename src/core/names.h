#pragma once

#include <string>
#include <unordered_map>

#include "api/client.h"

// Lookup tables for printing names where records carry only ids.
namespace tallybrook::core {

// Record id -> name. An id the table lacks reads as the empty text (see nameOf).
using NameTable = std::unordered_map<std::string, std::string>;
const std::string& nameOf(const NameTable& table, const std::string& id);

// Product id -> name, policy id -> name. Never fail: a failed request gives an empty table.
// Every call fetches afresh.
NameTable productNames(const api::Client& client);
NameTable policyNames(const api::Client& client);
// The same tables, with the failure of their request for callers that say what is missing.
base::Result<NameTable> fetchProductNames(const api::Client& client);
base::Result<NameTable> fetchPolicyNames(const api::Client& client);

}  // namespace tallybrook::core
