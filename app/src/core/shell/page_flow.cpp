/*
 * Counts the queues that hold the relays and wakes the coroutines waiting for that count to reach
 * zero; it also batches the warnings about log lines skipped for the pages.
 */
#include "core/shell/page_flow.hpp"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "core/log.hpp"

namespace varlo::core::shell {

namespace asio = boost::asio;

void PageFlow::hold() {
  std::lock_guard lock(mutex_);
  ++holds_;
}

void PageFlow::release() {
  std::vector<std::shared_ptr<Doorbell>> waiting;
  {
    std::lock_guard lock(mutex_);
    // Only the release that brings the count to zero wakes the waiters, and the doorbells are rung
    // outside the lock.
    if (--holds_ > 0) return;
    waiting = std::exchange(waiting_, {});
  }
  for (const auto& doorbell : waiting)
    doorbell->try_send(boost::system::error_code{});
}

bool PageFlow::held() const {
  std::lock_guard lock(mutex_);
  return holds_ > 0;
}

asio::awaitable<void> PageFlow::room() {
  // Loops because another hold can arrive between the ring and the resumption, so the count is
  // checked again.
  for (;;) {
    std::shared_ptr<Doorbell> doorbell;
    {
      std::lock_guard lock(mutex_);
      if (holds_ == 0) co_return;
      doorbell = std::make_shared<Doorbell>(co_await asio::this_coro::executor, 1);
      waiting_.push_back(doorbell);
    }
    co_await doorbell->async_receive(asio::as_tuple(asio::use_awaitable));
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      throw boost::system::system_error(asio::error::operation_aborted);
  }
}

void PageFlow::skipped_lines(std::size_t lines) {
  if (lines == 0) return;
  std::size_t report = 0;
  {
    std::lock_guard lock(mutex_);
    unreported_ += lines;
    const auto now = clock_.now();
    // For example, 5 lines at 0 s are reported at once, 3 at 0.4 s wait, and 2 at 1.2 s report all
    // 5.
    if (reported_at_ && now - *reported_at_ < REPORT_EVERY) return;
    reported_at_ = now;
    report = std::exchange(unreported_, 0);
  }
  log::daemon()->warn("skipped {} log lines for the page", report);
}

}  // namespace varlo::core::shell
