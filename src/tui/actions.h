#pragma once

#include <string>
#include <string_view>

#include "api/records.h"
#include "base/error.h"
#include "core/license_actions.h"
#include "term/program.h"
#include "tui/session.h"

// The changes a user makes from the tabs. Each action takes the session and copies of the
// records it acts on (so a reload while its form or question is open changes nothing it acts
// on), checks the user's permission before anything else, and returns one command: its
// message is the next step (a form, a question, a secret, a busy line or a toast). Every
// request runs inside a command, with the session's client.
namespace tallybrook::tui {

// Issues a licence: loads products and policies, then the form; preselects policyId (the
// first policy when empty).
term::Cmd issueLicense(const Session& s, std::string policyId = "");

// The new-product form, then the request.
term::Cmd createProduct(const Session& s);

// The new-policy form for the product, then the request.
term::Cmd createPolicy(const Session& s, api::Product product);

// Form check: a whole number that is not negative (blanks around it allowed); otherwise
// "enter a whole number".
base::Result<void> wholeNumber(const std::string& text);

// Changes the licence's state, asking first when the action does.
term::Cmd licenseAction(const Session& s, const core::LicenseAction& action, api::License license);

// Asks, then frees the machine's seat on its licence.
term::Cmd deactivateMachine(const Session& s, api::Machine machine);

// The new-key form, then the request, then the secret shown once.
term::Cmd createAPIKey(const Session& s);

// Asks, then revokes the key; a key already revoked gets a plain toast.
term::Cmd revokeAPIKey(const Session& s, api::APIKey key);

// Opens the web dashboard of the session's server in the browser.
term::Cmd openDashboard(const Session& s);

// The red toast for a refused action: "Your role (<role>) can't <words>."
term::Cmd denied(const Session& s, std::string_view words);

}  // namespace tallybrook::tui
