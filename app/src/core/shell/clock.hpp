#pragma once

#include <chrono>

namespace varlo::core::shell {

// A monotonic clock. Guards and time-outs measure elapsed time on it, so a wall clock that is set back or forward
// never changes what they decide. Tests pass a clock they move by hand.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  // Any thread.
  virtual time_point now() const = 0;
};

// The process's monotonic clock (`std::chrono::steady_clock`).
class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace varlo::core::shell
