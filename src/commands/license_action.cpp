/*
 * Builds the refusal for an action a licence's status does not allow, from the masked key, the
 * lower-cased status, core::FromText of the rule and the action's past tense.
 */
#include "commands/license_action.h"

#include <fmt/format.h>

#include "base/quote.h"
#include "ui/text.h"

namespace tallybrook::commands {

base::Error NotAllowed(const LicenseAction& action, const api::License& license) {
  return base::Error(fmt::format("{} is {}; only {} licenses can be {}", ui::Mask(license.Key),
                                 base::ToLower(license.Status), core::FromText(action.rule),
                                 action.pastTense));
}

}  // namespace tallybrook::commands
