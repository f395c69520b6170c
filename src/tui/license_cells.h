#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/time.h"
#include "tui/table.h"

// Cells of the licences tab. Every argument is outside text and is cleaned here.
namespace tallybrook::tui {

// A licence key in Code: masked (only its first group readable) unless reveal.
std::string keyCell(std::string_view key, bool reveal);
// "name <email>" with " <email>" in Muted when there is a name; else the e-mail.
std::string customerCell(std::string_view name, std::string_view email);
// "product › policy" with " › policy" in Muted.
std::string productPolicyCell(std::string_view productName, std::string_view policyName);
// The list's form: "name email" with " email" in Muted when there is a name; else the e-mail.
std::string listCustomerCell(std::string_view name, std::string_view email);

// The rows of a licence's machine table; now is what "last seen" counts from.
std::vector<Row> machineRows(const std::vector<api::Machine>& list, const base::Time& now);

}  // namespace tallybrook::tui
