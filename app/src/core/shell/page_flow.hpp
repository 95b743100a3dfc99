#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "core/shell/clock.hpp"

namespace varlo::core::shell {

// What the page-event queues of all windows share (core/bridge/page_event_queue.hpp): the hold that keeps the relays
// from taking more daemon items while a page has fallen too far behind, and the one report of the log lines skipped
// for the pages. It holds no runtime object, so it can be made before the runtime exists. Any thread.
class PageFlow {
 public:
  // How often at most the skipped log lines are reported.
  static constexpr std::chrono::seconds REPORT_EVERY{1};

  explicit PageFlow(const Clock& clock) : clock_(clock) {}
  PageFlow(const PageFlow&) = delete;
  PageFlow& operator=(const PageFlow&) = delete;

  // A queue passed its limit (`hold`) or drained again (`release`); each `hold` is followed by one `release`.
  void hold();
  void release();
  bool held() const;

  // The clock the queues pace their batches by.
  const Clock& clock() const { return clock_; }

  // Completes at once while no queue holds, otherwise once none does. Any number of waiters. Cancelled: ends with
  // the operation_aborted exception.
  boost::asio::awaitable<void> room();

  // A queue handed a batch to its page after skipping `lines` log lines of it (none is fine). When it skipped some,
  // warns on the daemon target "skipped N log lines for the page" with every line skipped and not yet reported, at
  // most once per REPORT_EVERY; lines skipped meanwhile are told with the next batch that skips, so one burst is one
  // warning.
  void skipped_lines(std::size_t lines);

 private:
  using Doorbell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  const Clock& clock_;
  mutable std::mutex mutex_;
  int holds_ = 0;
  std::vector<std::shared_ptr<Doorbell>> waiting_;  // the doorbells of the waits in progress, rung at the release
  std::size_t unreported_ = 0;
  std::optional<Clock::time_point> reported_at_;
};

}  // namespace varlo::core::shell
