/*
 * Stores the last hide time as whole milliseconds in one atomic, so stamp and blocks need no lock.
 */
#include "core/shell/popover_guard.hpp"

namespace varlo::core::shell {

namespace {

std::int64_t whole_milliseconds(Clock::time_point t) {
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

constinit PopoverGuard POPOVER_HIDDEN_AT;

void PopoverGuard::stamp(Clock::time_point now) noexcept {
  hidden_at_ms_.store(whole_milliseconds(now), std::memory_order_relaxed);
}

bool PopoverGuard::blocks(Clock::time_point now) const noexcept {
  std::int64_t hidden_at = hidden_at_ms_.load(std::memory_order_relaxed);
  if (hidden_at == NEVER) return false;
  std::int64_t elapsed = whole_milliseconds(now) - hidden_at;
  // For example, with a stamp at 1000 ms, a click at 1200 ms blocks, while one at 1250 ms or at
  // 990 ms does not.
  return elapsed >= 0 && elapsed < POPOVER_REOPEN_GUARD.count();
}

}  // namespace varlo::core::shell
