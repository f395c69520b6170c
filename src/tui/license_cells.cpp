#include "tui/license_cells.h"

#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

std::string keyCell(std::string_view key, bool reveal) {
  return ui::Code.Render(reveal ? ui::Clean(key) : ui::Mask(key));
}

std::string customerCell(std::string_view name, std::string_view email) {
  if (name.empty()) return ui::Clean(email);
  return ui::Clean(name) + ui::Muted.Render(" <" + ui::Clean(email) + ">");
}

std::string productPolicyCell(std::string_view productName, std::string_view policyName) {
  return ui::Clean(productName) + ui::Muted.Render(" › " + ui::Clean(policyName));
}

std::string listCustomerCell(std::string_view name, std::string_view email) {
  if (name.empty()) return ui::Clean(email);
  return ui::Clean(name) + ui::Muted.Render(" " + ui::Clean(email));
}

}  // namespace tallybrook::tui
