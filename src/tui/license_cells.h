#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/time.h"
#include "tui/table.h"

// Cells of the licences tab that the command line does not share (those are in core/cells.h).
// Every argument is outside text and is cleaned here.
namespace tallybrook::tui {

// The list's form: "name email" with " email" in Muted when there is a name; else the e-mail.
std::string listCustomerCell(std::string_view name, std::string_view email);

// The rows of a licence's machine table; now is what "last seen" counts from.
std::vector<Row> machineRows(const std::vector<api::Machine>& list, const base::Time& now);

}  // namespace tallybrook::tui
