#pragma once

#include <string>

#include "api/records.h"
#include "base/error.h"
#include "core/license_actions.h"

namespace tallybrook::commands {

// One state change of a licence as a command: the rule of when it applies, and its words.
struct LicenseAction {
  const core::LicenseAction& rule;
  std::string shortHelp;
  std::string question;      // the confirmation's body for one licence (when the rule asks)
  std::string manyQuestion;  // and for many licences from a file (always asked)
  std::string pastTense;
};

// The refusal for a licence whose status the action may not start from:
// "AB12-XXXX-XXXX-XXXX is revoked; only active licenses can be suspended".
base::Error NotAllowed(const LicenseAction& action, const api::License& license);

}  // namespace tallybrook::commands
