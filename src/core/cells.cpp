/*
 * Builds the cells and labels shared by the commands and the app. Outside strings pass through
 * ui::Clean, or through ui::Mask for a hidden key, before they are styled or joined; roleRefusal
 * inserts its action text as given.
 */
#include "core/cells.h"

#include "base/quote.h"
#include "term/symbols.h"
#include "term/text.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::core {

std::string keyCell(std::string_view key, bool reveal) {
  return ui::Code.Render(reveal ? ui::Clean(key) : ui::Mask(key));
}

std::string customerCell(std::string_view name, std::string_view email) {
  // With no name there is nothing to mute, so the cleaned e-mail is shown alone.
  if (name.empty()) return ui::Clean(email);
  return ui::Clean(name) + ui::Muted.Render(" <" + ui::Clean(email) + ">");
}

std::string productPolicyCell(std::string_view productName, std::string_view policyName) {
  return ui::Clean(productName) +
         ui::Muted.Render(" " + term::Symbols().chevron + " " + ui::Clean(policyName));
}

std::string productPolicyLabel(std::string_view productName, std::string_view policyName) {
  return ui::Clean(productName) + " " + term::Symbols().chevron + " " + ui::Clean(policyName);
}

std::string machineLabel(std::string_view hostname, std::string_view fingerprint) {
  // The fingerprint is used when the host name is empty; cleaning is done after that choice.
  return ui::Clean(hostname.empty() ? fingerprint : hostname);
}

std::string fingerprintCell(std::string_view fingerprint) {
  // Cleaning comes before Truncate, so the cut is made on the text that is actually shown.
  return term::Truncate(ui::Clean(fingerprint), 36);
}

std::string roleRefusal(std::string_view role, std::string_view action) {
  return "Your role (" + ui::Clean(role) + ") can't " + std::string(action) + ".";
}

std::string roleLabel(std::string_view role, bool owner) {
  std::string label = ui::Clean(role);
  // The comparison ignores letter case: roleLabel("admin", true) gives "admin (owner)", while
  // roleLabel("OWNER", true) stays "OWNER".
  if (owner && !base::EqualFold(role, "owner")) label += " (owner)";
  return label;
}

std::vector<std::string> nothingYet(std::string info, std::string hintLabel, std::string command) {
  return {ui::Info(info), ui::Hint(hintLabel, command)};
}

}  // namespace tallybrook::core
