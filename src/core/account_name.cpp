/*
 * Names an account by its organization, and adds the e-mail only when two organization names
 * clash.
 */
#include "core/account_name.h"

#include "base/quote.h"

namespace tallybrook::core {

std::string AccountName(const std::vector<config::Account>& saved, const config::Account& account) {
  const std::string id = account.ID();
  for (const auto& other : saved) {
    // Entries with the same ID are skipped, so an account that is itself in saved never clashes
    // with itself.
    if (other.ID() != id && base::EqualFold(other.OrgName, account.OrgName)) {
      return account.OrgName + " (" + account.Email + ")";
    }
  }
  return account.OrgName;
}

}  // namespace tallybrook::core
