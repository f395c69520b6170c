#pragma once

#include <string>
#include <string_view>
#include <vector>

// The words the service has for a licence's state.
namespace tallybrook::core {

// In lower case, in the order they are offered: active, suspended, revoked, expired.
const std::vector<std::string>& LicenseStatuses();

// Whether text names one of them, in any letter case.
bool IsLicenseStatus(std::string_view text);

// "active, suspended, revoked or expired".
std::string LicenseStatusList();

}  // namespace tallybrook::core
