/*
 * Checks that StateManager keeps at most one value per type. get gives nullptr before anything is
 * placed, and manage returns false for a second value of a type already held while keeping the
 * first (value stays 1). names lists the given names in placement order.
 */
#include "core/shell/state_manager.hpp"

#include <gtest/gtest.h>

namespace varlo::core::shell {
namespace {

struct First {
  int value = 0;
};
struct Second {};

TEST(StateManager, HoldsOneValuePerTypeInPlacementOrder) {
  StateManager state;
  EXPECT_EQ(state.get<First>(), nullptr);
  EXPECT_TRUE(state.manage(std::make_shared<First>(1), "First"));
  EXPECT_TRUE(state.manage(std::make_shared<Second>(), "Second"));
  EXPECT_FALSE(state.manage(std::make_shared<First>(2), "First"));

  ASSERT_NE(state.get<First>(), nullptr);
  EXPECT_EQ(state.get<First>()->value, 1);
  EXPECT_EQ(state.names(), (std::vector<std::string>{"First", "Second"}));
}

}  // namespace
}  // namespace varlo::core::shell
