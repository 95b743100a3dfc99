#pragma once

#include <chrono>
#include <functional>

namespace varlo::core::testing {

// Polls `done` every few milliseconds until it holds or `limit` has passed; answers whether it held. For waiting on
// other threads and processes, which run on their own clocks; the limit only bounds a failing test.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace varlo::core::testing
