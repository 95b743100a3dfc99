#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

namespace varlo::core::daemon {

// What ended a timed wait on a `RetrySignal`.
enum class WaitEnd : std::uint8_t { timer, retry };

// A wake-up signal with notify-one semantics and at most one stored permit: a signal given while nobody waits is
// kept and ends the next wait at once. It holds no runtime object, so it can be made before the runtime exists.
class RetrySignal {
 public:
  RetrySignal() = default;
  RetrySignal(const RetrySignal&) = delete;
  RetrySignal& operator=(const RetrySignal&) = delete;

  // Wakes the waiter, or stores the permit when nobody waits (a second signal before it is taken adds nothing). Any
  // thread; never blocks.
  void notify_one();

  // Waits until `timeout` has passed or a signal arrives, whichever comes first. When both are ready at the same
  // wake-up, either may win, chosen at random; a signal that loses stays stored for the next wait. One waiter at a
  // time. Cancelled: ends with the operation_aborted exception, the permit left as it was.
  boost::asio::awaitable<WaitEnd> wait_for(std::chrono::steady_clock::duration timeout);

 private:
  using Doorbell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  std::mutex mutex_;
  bool permit_ = false;
  Doorbell* waiter_ = nullptr;  // the doorbell of the wait in progress, rung by notify_one
};

}  // namespace varlo::core::daemon
