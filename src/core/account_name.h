#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace tallybrook::core {

// How an account is named to the user: its organization, and when another saved account has
// an organization of the same name, its e-mail too ("Acme Tools (ann@acme.test)"). Not
// sanitized: callers clean it for the terminal.
std::string AccountName(const std::vector<config::Account>& saved, const config::Account& account);

}  // namespace tallybrook::core
