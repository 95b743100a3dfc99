#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "core/shell/clock.hpp"

namespace varlo::core::shell {

// How long after the program hid the popover a tray click leaves it alone. The click that takes the focus away
// from the popover hides it; its release reaches the tray a moment later and must not open it again.
inline constexpr std::chrono::milliseconds POPOVER_REOPEN_GUARD{250};

// The time at which the program last hid the popover itself, on the monotonic clock. Read and written with relaxed
// atomics from the main thread's handlers; no lock.
class PopoverGuard {
 public:
  // Notes that the program hides the popover at `now`.
  void stamp(Clock::time_point now) noexcept;
  // Whether a tray click at `now` must do nothing: less than POPOVER_REOPEN_GUARD has passed since the last stamp.
  // Never true before the first stamp, nor when `now` is earlier than the stamp (a clock that ran backwards).
  bool blocks(Clock::time_point now) const noexcept;

 private:
  static constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::min();
  std::atomic<std::int64_t> hidden_at_ms_{NEVER};
};

// The process's one popover guard.
extern PopoverGuard POPOVER_HIDDEN_AT;

}  // namespace varlo::core::shell
