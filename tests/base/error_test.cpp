#include "base/error.h"

#include <gtest/gtest.h>

#include <variant>

namespace tallybrook::base {
namespace {

// Asking a success for its error is a caller's mistake; both forms report it the same way
// instead of reading an empty value.
TEST(Result, ErrorOfSuccessThrowsForValueAndVoid) {
  Result<int> value = 7;
  Result<void> done;
  ASSERT_TRUE(value.ok());
  ASSERT_TRUE(done.ok());
  EXPECT_THROW((void)value.error(), std::bad_variant_access);
  EXPECT_THROW((void)done.error(), std::bad_variant_access);

  Result<void> failed = Error("boom");
  EXPECT_EQ(failed.error().Text(), "boom");
}

}  // namespace
}  // namespace tallybrook::base
