/*
 * Checks PopoverGuard, which takes a stamp time and then blocks for 250 ms after it. The window is
 * half-open: 249999 us still blocks and 250 ms does not. Only the latest stamp counts, nothing
 * blocks before the first stamp, and a time earlier than the stamp never blocks.
 */
#include "core/shell/popover_guard.hpp"

#include <gtest/gtest.h>

namespace varlo::core::shell {
namespace {

using namespace std::chrono_literals;

// T0 lies far enough past the clock's zero that T0 - 1h and the zero point are both valid earlier
// times.
const Clock::time_point T0 = Clock::time_point(72h);

TEST(PopoverGuard, BlocksNothingBeforeTheFirstStamp) {
  PopoverGuard guard;
  EXPECT_FALSE(guard.blocks(T0));
  EXPECT_FALSE(guard.blocks(Clock::time_point{}));
}

TEST(PopoverGuard, BlocksForTwoHundredFiftyMillisecondsAfterAStamp) {
  struct Case {
    Clock::duration after;
    bool blocks;
  };
  const Case cases[] = {
      {0ms, true}, {1ms, true}, {249ms, true}, {249999us, true}, {250ms, false}, {251ms, false}, {1h, false},
  };
  for (const auto& c : cases) {
    PopoverGuard guard;
    guard.stamp(T0);
    EXPECT_EQ(guard.blocks(T0 + c.after), c.blocks) << c.after.count() << " ns";
  }
}

TEST(PopoverGuard, TheLatestStampCounts) {
  PopoverGuard guard;
  guard.stamp(T0);
  guard.stamp(T0 + 1s);
  EXPECT_TRUE(guard.blocks(T0 + 1s + 249ms));
  EXPECT_FALSE(guard.blocks(T0 + 1s + 250ms));
}

TEST(PopoverGuard, AClockThatRanBackwardsCannotLockIt) {
  PopoverGuard guard;
  guard.stamp(T0);
  EXPECT_FALSE(guard.blocks(T0 - 1ms));
  EXPECT_FALSE(guard.blocks(T0 - 1h));
  EXPECT_FALSE(guard.blocks(Clock::time_point{}));
}

TEST(PopoverGuard, TheProcessWideGuardStartsOpen) {
  EXPECT_FALSE(POPOVER_HIDDEN_AT.blocks(SteadyClock().now()));
  static_assert(std::chrono::steady_clock::is_steady);
}

}  // namespace
}  // namespace varlo::core::shell
