#include "core/daemon/retry_signal.hpp"

#include <random>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace varlo::core::daemon {

namespace asio = boost::asio;

namespace {

bool coin_toss() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::bernoulli_distribution(0.5)(engine);
}

}  // namespace

void RetrySignal::notify_one() {
  std::lock_guard lock(mutex_);
  permit_ = true;
  if (waiter_) waiter_->try_send(boost::system::error_code{});
}

asio::awaitable<WaitEnd> RetrySignal::wait_for(std::chrono::steady_clock::duration timeout) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  asio::steady_timer timer(executor, deadline);
  // The permit is the truth; the doorbell only wakes this wait, so a ring that is lost or comes twice is harmless.
  Doorbell doorbell(executor, 1);
  bool stored = false;
  {
    std::lock_guard lock(mutex_);
    stored = std::exchange(permit_, false);
    if (!stored) waiter_ = &doorbell;
  }
  if (stored) co_return WaitEnd::retry;
  // The doorbell lives in this frame: no signal may reach it after the frame goes, however the wait ends.
  struct Unregister {
    RetrySignal& signal;
    ~Unregister() {
      std::lock_guard lock(signal.mutex_);
      signal.waiter_ = nullptr;
    }
  } unregister{*this};

  for (;;) {
    co_await (doorbell.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      throw boost::system::system_error(asio::error::operation_aborted);
    const bool timer_due = std::chrono::steady_clock::now() >= deadline;
    std::lock_guard lock(mutex_);
    if (permit_ && (!timer_due || coin_toss())) {
      permit_ = false;
      co_return WaitEnd::retry;
    }
    if (timer_due) co_return WaitEnd::timer;
  }
}

}  // namespace varlo::core::daemon
