#include "base/stop.h"

#include <gtest/gtest.h>

#include <thread>

namespace tallybrook::base {
namespace {

TEST(CurrentStopToken, IsTheScopedTokenOfThisThreadOnly) {
  EXPECT_FALSE(CurrentStopToken().stop_possible());

  std::stop_source outer, inner;
  {
    ScopedStopToken a(outer.get_token());
    {
      ScopedStopToken b(inner.get_token());
      inner.request_stop();
      EXPECT_TRUE(CurrentStopToken().stop_requested());
      // Another thread does not see this thread's token.
      bool otherPossible = true;
      std::thread([&] { otherPossible = CurrentStopToken().stop_possible(); }).join();
      EXPECT_FALSE(otherPossible);
    }
    // The outer token is back once the inner scope ends.
    EXPECT_TRUE(CurrentStopToken().stop_possible());
    EXPECT_FALSE(CurrentStopToken().stop_requested());
    outer.request_stop();
    EXPECT_TRUE(CurrentStopToken().stop_requested());
  }
  EXPECT_FALSE(CurrentStopToken().stop_possible());
}

}  // namespace
}  // namespace tallybrook::base
