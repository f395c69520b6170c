#include "core/license_actions.h"

#include <gtest/gtest.h>

#include <string>

namespace tallybrook::core {
namespace {

// Which change each status allows, in any letter case; the commands and the app both follow it.
TEST(LicenseActions, WhichChangeFromWhichStatus) {
  struct Case {
    const char* status;
    bool revoke, suspend, reinstate;
    const char* suspendKey;  // what the suspend key does; nullptr: nothing
  };
  const Case cases[] = {
      {"ACTIVE", true, true, false, "suspend"},
      {"active", true, true, false, "suspend"},
      {"SUSPENDED", true, false, true, "reinstate"},
      {"Suspended", true, false, true, "reinstate"},
      {"REVOKED", false, false, false, nullptr},
      {"EXPIRED", false, false, false, nullptr},
      {"", false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(Allows(Revoke(), c.status), c.revoke);
    EXPECT_EQ(Allows(Suspend(), c.status), c.suspend);
    EXPECT_EQ(Allows(Reinstate(), c.status), c.reinstate);
    const LicenseAction* key = SuspendOrReinstate(c.status);
    EXPECT_EQ(key ? key->name : std::string(), std::string(c.suspendKey ? c.suspendKey : ""));
  }
  // How a refusal names the statuses an action starts from.
  EXPECT_EQ(FromText(Revoke()), "active or suspended");
  EXPECT_EQ(FromText(Reinstate()), "suspended");
}

}  // namespace
}  // namespace tallybrook::core
