/*
 * Builds the customer cell of the licence list, with only the e-mail when there is no name.
 */
#include "tui/license_cells.h"

#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

std::string listCustomerCell(std::string_view name, std::string_view email) {
  if (name.empty()) return ui::Clean(email);
  return ui::Clean(name) + ui::Muted.Render(" " + ui::Clean(email));
}

}  // namespace tallybrook::tui
