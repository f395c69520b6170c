#pragma once

#include <string>
#include <string_view>
#include <vector>

// The changes of a licence's state, and which of them the user may start from which state:
// the commands and the app offer and refuse the same ones.
namespace tallybrook::core {

struct LicenseAction {
  std::string name;               // the service's action word: "revoke", "suspend", "reinstate"
  std::vector<std::string> from;  // the upper-case statuses it may start from
  bool asks = false;              // the user confirms it first
  bool irreversible = false;      // it cannot be taken back
};

const LicenseAction& Revoke();
const LicenseAction& Suspend();
const LicenseAction& Reinstate();

// Whether the action may start from the status (in any case).
bool Allows(const LicenseAction& action, std::string_view status);

// The statuses an action may start from, in lower case: "active or suspended".
std::string FromText(const LicenseAction& action);

// Freeing a machine of a licence, named by machineLabel: the question both faces ask first,
// and its body.
std::string DeactivateQuestion(std::string_view machineLabel);
extern const std::string_view kDeactivateBody;

// The one of suspend and reinstate that applies to a licence in the status; null when neither
// does (a revoked licence).
const LicenseAction* SuspendOrReinstate(std::string_view status);

}  // namespace tallybrook::core
