#include "core/daemon/task_handle.hpp"

#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace varlo::core::daemon {

namespace asio = boost::asio;

// Owned by the task's completion handler, so it lives exactly as long as the task (and any waiter that holds it).
// The cancellation signal is emitted only on the task's strand, where the task runs.
struct TaskHandle::State {
  explicit State(asio::any_io_executor executor) : strand(asio::make_strand(executor)), done(strand, 1) {}

  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal stop;
  asio::experimental::concurrent_channel<void(boost::system::error_code)> done;
};

void TaskHandle::stop() const {
  auto state = state_.lock();
  if (!state) return;
  asio::post(state->strand, [state] { state->stop.emit(asio::cancellation_type::terminal); });
}

asio::awaitable<void> TaskHandle::ended() const {
  auto state = state_.lock();
  if (!state) co_return;
  co_await state->done.async_receive(asio::as_tuple(asio::use_awaitable));
}

TaskHandle spawn_stoppable(asio::any_io_executor executor, asio::awaitable<void> task) {
  auto state = std::make_shared<TaskHandle::State>(std::move(executor));
  TaskHandle handle{state};
  asio::co_spawn(state->strand, std::move(task),
                 asio::bind_cancellation_slot(state->stop.slot(), [state](std::exception_ptr) {
                   state->done.try_send(boost::system::error_code{});
                 }));
  return handle;
}

}  // namespace varlo::core::daemon
