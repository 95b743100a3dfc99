#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "core/shell/shell.hpp"

namespace varlo::core::shell {

// The longest the app waits for the daemon to answer its shutdown request.
inline constexpr std::chrono::seconds STOP_DAEMON_TIMEOUT{5};

// Sends the daemon its shutdown request on the connected client and completes with the answer or the failure; with
// no client connected it completes at once and sends nothing. Its outcome is never looked at.
using DaemonShutdown = std::function<boost::asio::awaitable<void>()>;

// Asks the daemon to shut down and waits at most `limit` for the outcome, which is dropped, as are exceptions. The
// request is its own task: one that is still running when the limit passes carries on without a waiter (the exit
// that follows ends it). Never fails; runs on the runtime's workers. Cancelling it ends the wait early, as the limit
// does.
boost::asio::awaitable<void> stop_daemon(DaemonShutdown shutdown,
                                         std::chrono::steady_clock::duration limit = STOP_DAEMON_TIMEOUT);

// The quit task, started detached by the tray menu's "Quit Varlo" and the page's quit command: stops the daemon as
// above, then asks the shell to exit with code 0. Each quit runs its own task; the first to finish ends the process.
boost::asio::awaitable<void> run_quit(Shell shell, DaemonShutdown shutdown,
                                      std::chrono::steady_clock::duration limit = STOP_DAEMON_TIMEOUT);

}  // namespace varlo::core::shell
