/*
 * Defines the three licence actions as function-local statics built on first use, so the
 * references handed out stay valid for the whole process. Whether an action applies to a status is
 * decided through statusAllowed on the action's from list.
 */
#include "core/license_actions.h"

#include "base/quote.h"
#include "core/match.h"

namespace tallybrook::core {

const LicenseAction& Revoke() {
  static const LicenseAction a{
      .name = "revoke", .from = {"ACTIVE", "SUSPENDED"}, .asks = true, .irreversible = true};
  return a;
}

const LicenseAction& Suspend() {
  static const LicenseAction a{.name = "suspend", .from = {"ACTIVE"}, .asks = true};
  return a;
}

const LicenseAction& Reinstate() {
  static const LicenseAction a{.name = "reinstate", .from = {"SUSPENDED"}};
  return a;
}

bool Allows(const LicenseAction& action, std::string_view status) {
  return statusAllowed(status, action.from);
}

std::string FromText(const LicenseAction& action) {
  std::string out;
  for (const auto& s : action.from) {
    // Revoke gives "active or suspended".
    if (!out.empty()) out += " or ";
    out += base::ToLower(s);
  }
  return out;
}

std::string DeactivateQuestion(std::string_view machineLabel) {
  return "Deactivate " + std::string(machineLabel) + "?";
}

const std::string_view kDeactivateBody =
    "Frees its slot. If the app runs there again it activates again (when a slot is free).";

const LicenseAction* SuspendOrReinstate(std::string_view status) {
  // Suspend is tested first. The two from lists share no status, so at most one of the two
  // applies, and a status such as REVOKED matches neither and gives null.
  if (Allows(Suspend(), status)) return &Suspend();
  if (Allows(Reinstate(), status)) return &Reinstate();
  return nullptr;
}

}  // namespace tallybrook::core
