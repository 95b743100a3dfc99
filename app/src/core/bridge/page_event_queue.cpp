/*
 * Keeps one window's waiting events under a mutex and turns them into one JSON batch at a time.
 * `add` files each event by its merge rule and holds the relays once the byte count passes the
 * limit. `send`, `send_now` and `taken` move the arranged and out flags on the main thread.
 * `take_batch` empties every structure together, so no iterator in `latest_` or `lines_` outlives
 * its list.
 */
#include "core/bridge/page_event_queue.hpp"

#include <algorithm>
#include <utility>

#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::bridge {

using Rule = PageEventMerge::Rule;

PageEventQueue::~PageEventQueue() {
  // Releases only a hold this queue took, so each `hold` is paired with exactly one `release`.
  if (holding_) flow_.release();
}

void PageEventQueue::drop(Events::iterator at) {
  bytes_ -= at->bytes();
  waiting_.erase(at);
}

bool PageEventQueue::add(std::string_view event, std::string payload_json, const PageEventMerge& merge) {
  std::lock_guard lock(mutex_);
  Waiting added{std::string(event), std::move(payload_json)};
  bytes_ += added.bytes();
  if (merge.rule == Rule::latest) {
    // A key seen for the first time appends at the end. A repeated key overwrites its waiting
    // event in place, so the event keeps the earlier position and the old payload's bytes are
    // taken back off.
    auto [slot, fresh] = latest_.try_emplace(merge.key);
    if (fresh) {
      slot->second = waiting_.insert(waiting_.end(), std::move(added));
    } else {
      bytes_ -= slot->second->bytes();
      *slot->second = std::move(added);
    }
  } else {
    auto at = waiting_.insert(waiting_.end(), std::move(added));
    if (merge.rule == Rule::ends_latest) {
      // Forgetting the key makes a later `latest` event append after this ending one, instead of
      // overwriting an event that came before the end.
      latest_.erase(merge.key);
    } else if (merge.rule == Rule::log_line) {
      auto& lines = lines_[merge.key];
      lines.push_back(at);
      // With `lines_per_source` at 50, the 51st line of a source drops that source's oldest
      // waiting line and counts it as skipped.
      if (lines.size() > limits_.lines_per_source) {
        drop(lines.front());
        lines.pop_front();
        ++skipped_;
      }
    }
  }
  if (bytes_ > limits_.held_bytes && !holding_) {
    holding_ = true;
    flow_.hold();
  }
  // Only the first add after a clear asks for a send; while a batch is out, `taken` arranges one
  // instead.
  if (arranged_ || out_) return false;
  arranged_ = true;
  return true;
}

std::optional<std::string> PageEventQueue::send() {
  std::unique_lock lock(mutex_);
  if (out_) {
    arranged_ = false;
    return std::nullopt;
  }
  // Held back only by the gap: the send stays arranged, for the caller's next try.
  if (gap_left_locked() > shell::Clock::duration::zero()) return std::nullopt;
  arranged_ = false;
  return take_batch(std::move(lock));
}

shell::Clock::duration PageEventQueue::gap_left() {
  std::lock_guard lock(mutex_);
  return gap_left_locked();
}

shell::Clock::duration PageEventQueue::gap_left_locked() const {
  if (waiting_.empty() || !sent_at_) return shell::Clock::duration::zero();
  // Example: with the last batch sent at t, a 100 ms gap and now at t+30 ms, 70 ms are left; once
  // past t+100 ms, the result is zero.
  return std::max(*sent_at_ + limits_.batch_gap - flow_.clock().now(), shell::Clock::duration::zero());
}

std::optional<std::string> PageEventQueue::send_now() {
  return take_batch(std::unique_lock(mutex_));
}

bool PageEventQueue::taken() {
  std::lock_guard lock(mutex_);
  out_ = false;
  if (waiting_.empty() || arranged_) return false;
  arranged_ = true;
  return true;
}

std::optional<std::string> PageEventQueue::take_batch(std::unique_lock<std::mutex> lock) {
  if (waiting_.empty()) return std::nullopt;
  Events events = std::exchange(waiting_, {});
  latest_.clear();
  lines_.clear();
  bytes_ = 0;
  out_ = true;
  sent_at_ = flow_.clock().now();
  const bool released = std::exchange(holding_, false);
  const std::size_t skipped = std::exchange(skipped_, 0);
  // Unlocked before releasing and building the text, so `add` on other threads never waits on
  // string work or on the flow's callbacks.
  lock.unlock();

  if (released) flow_.release();
  flow_.skipped_lines(skipped);
  std::string text;
  for (const Waiting& waiting : events) {
    text += text.empty() ? "[[" : ",[";
    // Event names are checked identifiers; one that is not UTF-8 could not be written and travels as null.
    text += varlo_rpc::json::to_json(waiting.event).value_or("null");
    text += ',';
    text += waiting.payload;
    text += ']';
  }
  text += ']';
  return text;
}

}  // namespace varlo::core::bridge
