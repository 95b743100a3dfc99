#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace varlo::core::daemon {

// The handle of a task started by `spawn_stoppable`: it can stop the task from any thread and wait for its end.
// Copies refer to the same task. A handle never keeps the task's runtime objects alive, so handles may outlive the
// runtime (they then do nothing).
class TaskHandle {
 public:
  // A handle of no task: stopping it does nothing and its end has already come.
  TaskHandle() = default;

  // Asks the task to stop: the wait it is in, or the next one it starts, ends as cancelled (terminal cancellation),
  // and the task then ends as its body decides. Any thread; never blocks; nothing happens once the task has ended.
  void stop() const;

  // Completes once the task has ended, at once when it already has. Meant for one waiter at a time. Cancelled: ends
  // with the operation_aborted exception.
  boost::asio::awaitable<void> ended() const;

  struct State;

 private:
  friend TaskHandle spawn_stoppable(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);
  explicit TaskHandle(std::weak_ptr<State> state) : state_(std::move(state)) {}

  std::weak_ptr<State> state_;
};

// Starts `task` on a strand of `executor` and answers its handle. The task's exceptions end it and are dropped.
TaskHandle spawn_stoppable(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task);

}  // namespace varlo::core::daemon
