/*
 * Holds the fixed list of licence status words and derives from it a case-insensitive membership
 * check and an English list for messages.
 */
#include "core/statuses.h"

#include <algorithm>

#include "base/quote.h"

namespace tallybrook::core {

const std::vector<std::string>& LicenseStatuses() {
  // The list is a function-local static, built once, so the returned reference stays valid for the
  // whole program.
  static const std::vector<std::string> words = {"active", "suspended", "revoked", "expired"};
  return words;
}

bool IsLicenseStatus(std::string_view text) {
  const auto& words = LicenseStatuses();
  return std::any_of(words.begin(), words.end(),
                     [text](const std::string& w) { return base::EqualFold(w, text); });
}

std::string LicenseStatusList() {
  const auto& words = LicenseStatuses();
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // Words after the first get ", " and the last gets " or ", giving "active, suspended, revoked
    // or expired".
    if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

}  // namespace tallybrook::core
