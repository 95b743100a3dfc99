/*
 * Waits on a condition that other threads or processes make true, by polling it against a steady
 * clock.
 */
#include "support/polling.hpp"

#include <thread>

namespace varlo::core::testing {

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // `done` is tested before the deadline, so a condition that already holds answers true at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace varlo::core::testing
