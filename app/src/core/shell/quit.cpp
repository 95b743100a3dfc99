#include "core/shell/quit.hpp"

#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace varlo::core::shell {

namespace asio = boost::asio;

namespace {

// Carries "the shutdown request finished" from its task to the waiter, from any worker thread.
using DoneSignal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}  // namespace

asio::awaitable<void> stop_daemon(DaemonShutdown shutdown, std::chrono::steady_clock::duration limit) {
  auto executor = co_await asio::this_coro::executor;
  auto done = std::make_shared<DoneSignal>(executor, 1);

  // The request runs as a task of its own so the limit holds even when it does not stop on cancellation.
  asio::co_spawn(
      executor,
      [shutdown = std::move(shutdown), done]() -> asio::awaitable<void> {
        try {
          co_await shutdown();
        } catch (...) {  // the outcome is ignored, a failure included
        }
        done->try_send(boost::system::error_code{});
      },
      asio::detached);

  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer limit_timer(executor, limit);
  co_await (done->async_receive(asio::as_tuple(asio::use_awaitable)) ||
            limit_timer.async_wait(asio::as_tuple(asio::use_awaitable)));
}

asio::awaitable<void> run_quit(Shell shell, DaemonShutdown shutdown, std::chrono::steady_clock::duration limit) {
  co_await stop_daemon(std::move(shutdown), limit);
  shell.app.exit(0);
}

}  // namespace varlo::core::shell
