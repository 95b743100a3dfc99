#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/page_event.hpp"
#include "core/shell/page_flow.hpp"

namespace varlo::core::bridge {

// The events waiting for one window's page, handed over in batches and in the order they came. A batch goes out when
// the page has taken the one before it, and no sooner than `batch_gap` after it: while the page is busy the next batch
// gathers here, so a burst crosses the channel as a few messages, each one task in the page, instead of one per event;
// a single event after a quiet spell still leaves at once. The gap matters under a stream: turning a large batch into
// the channel's message takes the main thread milliseconds, and that thread also runs the web engine's own work, so a
// page taking batches as fast as they come would keep it busy and its own calls waiting.
//
// What waits is bounded, however fast events come and however slowly the page takes them:
// - an event that merges (`PageEventMerge::Rule::latest`) takes the place and payload of the waiting one of its key,
//   unless an event ending that key (`ends_latest`) waits after it: the page keeps only the latest state anyway;
// - of the log lines of one source, only the newest `lines_per_source` wait (the page keeps as many); older ones are
//   skipped and reported through the shared `PageFlow`;
// - the others keep their order and are never dropped. When everything waiting passes `held_bytes`, the queue holds
//   the relays through the `PageFlow` until its page has taken it. (Sources and sites are the daemon's to count, so
//   log lines and merged events count towards that limit too.)
//
// `add` may be called from any thread; the rest on the main thread.
class PageEventQueue {
 public:
  struct Limits {
    std::size_t lines_per_source = 50;
    std::size_t held_bytes = std::size_t{8} << 20;
    shell::Clock::duration batch_gap = std::chrono::milliseconds(100);
  };

  explicit PageEventQueue(shell::PageFlow& flow) : PageEventQueue(flow, Limits{}) {}
  PageEventQueue(shell::PageFlow& flow, Limits limits) : flow_(flow), limits_(limits) {}
  // Lets go of its hold on the relays, when it has one.
  ~PageEventQueue();
  PageEventQueue(const PageEventQueue&) = delete;
  PageEventQueue& operator=(const PageEventQueue&) = delete;

  // Adds one event with its payload's JSON text (kept as it is), merged as `merge` says. True when the caller should
  // arrange a `send` on the main thread: none is arranged yet and the page has taken the last batch. Any thread.
  bool add(std::string_view event, std::string payload_json, const PageEventMerge& merge);
  // The batch to send now, when events wait, the page has taken the last and `batch_gap` has passed since; it is then
  // out until `taken`. Ends the arrangement `add` or `taken` asked for, unless only the gap holds the batch back: then
  // the arrangement stays, and the caller sends again after `gap_left`.
  std::optional<std::string> send();
  // How long the arranged batch still waits for the gap after the last one; zero when it may go (or none waits).
  shell::Clock::duration gap_left();
  // The waiting events whether or not the page has taken the last batch, when there are any: an answer to the page
  // must not overtake the events before it.
  std::optional<std::string> send_now();
  // The page has taken what was sent (or its document started anew). True when events wait: arrange a `send`.
  bool taken();

 private:
  struct Waiting {
    std::string event;
    std::string payload;
    std::size_t bytes() const { return event.size() + payload.size(); }
  };
  using Events = std::list<Waiting>;

  // Takes every waiting event out as one batch (a JSON array of [event, payload] pairs) and marks it out.
  std::optional<std::string> take_batch(std::unique_lock<std::mutex> lock);
  void drop(Events::iterator at);
  shell::Clock::duration gap_left_locked() const;

  shell::PageFlow& flow_;
  const Limits limits_;
  std::mutex mutex_;
  Events waiting_;
  std::unordered_map<std::string, Events::iterator> latest_;             // key -> the waiting event it merges into
  std::unordered_map<std::string, std::deque<Events::iterator>> lines_;  // source -> its waiting lines, oldest first
  std::size_t bytes_ = 0;
  std::size_t skipped_ = 0;                          // log lines skipped since the last batch
  bool holding_ = false;                             // the relays are held for this queue
  bool arranged_ = false;                            // a `send` is arranged
  bool out_ = false;                                 // a batch was sent that the page has not taken yet
  std::optional<shell::Clock::time_point> sent_at_;  // when the last batch left
};

}  // namespace varlo::core::bridge
