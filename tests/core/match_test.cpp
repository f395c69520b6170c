/*
 * Tests two matching helpers: isLicenseID accepts only a whole 8-4-4-4-12 hexadecimal id in any
 * letter case, and statusAllowed compares a status with an allow list, ignoring case.
 */
#include "core/match.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tallybrook::core {
namespace {

TEST(UUIDPattern, MatchesWholeLicenceIdsInEitherCase) {
  // Surrounding space, a trailing newline, a short or long last group, a moved dash, a letter past
  // f, an underscore and a dash in place of a digit each fail, as does a dashed licence key.
  const std::pair<std::string, bool> cases[] = {
      {"78780b88-7316-4de2-b7d6-f6a80cada4b1", true},
      {"78780B88-7316-4DE2-B7D6-F6A80CADA4B1", true},
      {"78780b88-7316-4De2-b7d6-F6A80cada4b1", true},
      {" 78780b88-7316-4de2-b7d6-f6a80cada4b1", false},
      {"78780b88-7316-4de2-b7d6-f6a80cada4b1\n", false},
      {"78780b88-7316-4de2-b7d6-f6a80cada4b", false},
      {"78780b88-7316-4de2-b7d6-f6a80cada4b1a", false},
      {"78780b8-87316-4de2-b7d6-f6a80cada4b1", false},
      {"78780g88-7316-4de2-b7d6-f6a80cada4b1", false},
      {"78780b88_7316-4de2-b7d6-f6a80cada4b1", false},
      {"78780b88-7316-4de2-b7d6-f6a80cada4b-", false},
      {"0a0a0a0a-0a0a-0a0a-0a0a-0a0a0a0a0a0a", true},
      {"6TUB-LV5I-IF8T-KM65", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(isLicenseID(text), want) << text;
  EXPECT_EQ(isLicenseID(std::string(100000, 'a')), false);  // long input is no trouble
}

TEST(StatusAllowed, AnyCaseAndEmptyAllowsAll) {
  // An empty allow list lets every status through, while an empty status is refused by a list that
  // is not empty.
  EXPECT_TRUE(statusAllowed("ACTIVE", {}));
  EXPECT_TRUE(statusAllowed("active", {"SUSPENDED", "ACTIVE"}));
  EXPECT_FALSE(statusAllowed("REVOKED", {"SUSPENDED", "ACTIVE"}));
  EXPECT_FALSE(statusAllowed("", {"ACTIVE"}));
}

}  // namespace
}  // namespace tallybrook::core
