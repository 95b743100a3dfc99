#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/daemon/daemon.hpp"
#include "core/daemon/retry_signal.hpp"
#include "core/desktop/cli_program.hpp"
#include "core/shell/shell.hpp"
#include "varlo_rpc/types/client.hpp"

namespace varlo::core::daemon {

using Duration = std::chrono::steady_clock::duration;

// The first pause between attempts; the pause goes back to it when a connection is made and when a retry signal
// ends a pause.
inline constexpr std::chrono::milliseconds INITIAL_BACKOFF{250};
// The longest pause: each one doubles up to it.
inline constexpr std::chrono::seconds MAX_BACKOFF{10};
// How long `varlo daemon start` may take to exit.
inline constexpr std::chrono::seconds DAEMON_START_TIMEOUT{15};
// After `varlo daemon start` exited, failed connects are tried again until this much time has passed.
inline constexpr std::chrono::seconds START_CONNECT_WINDOW{5};
// The pause after each failed connect inside that window.
inline constexpr std::chrono::milliseconds START_CONNECT_POLL{100};

// The error the page is shown when a connection ends.
inline constexpr std::string_view CONNECTION_CLOSED = "The daemon connection closed";

// Every duration the supervisor waits for; the app runs with the constants above, tests with scaled-down ones.
struct SupervisorTimings {
  Duration initial_backoff = INITIAL_BACKOFF;
  Duration max_backoff = MAX_BACKOFF;
  Duration daemon_start_timeout = DAEMON_START_TIMEOUT;
  Duration start_connect_window = START_CONNECT_WINDOW;
  Duration start_connect_poll = START_CONNECT_POLL;
};

// The pause before the next attempt and whether that attempt is a full one.
struct Backoff {
  Duration pause;
  bool full_attempt = false;
  bool operator==(const Backoff&) const = default;
};

// What follows a pause of `pause` that ended as `end`: after the timer, twice the pause (at most the maximum) and a
// plain retry; after a retry signal, a full attempt and twice the initial pause.
Backoff after_wait(Duration pause, WaitEnd end, const SupervisorTimings& timings);

// Connects to the daemon's endpoint, announcing `identity`.
boost::asio::awaitable<std::expected<ClientHandle, TunnelError>> connect_daemon(varlo_rpc::ClientInfo identity);

// Runs `program daemon start` with every standard stream on /dev/null and waits at most `limit` for it to exit; its
// exit status is not looked at. Fails with the daemon_down errors "varlo daemon is not reachable: could not run
// <program>: <system error>" when it cannot be started, and "varlo daemon is not reachable: `varlo daemon start`
// timed out" when the limit passes; the program is then left running and reaped whenever it ends.
boost::asio::awaitable<std::expected<void, TunnelError>> run_daemon_start(std::filesystem::path program,
                                                                          Duration limit);

// The pause between attempts: the back-off timer raced against the retry signal.
boost::asio::awaitable<WaitEnd> wait_for_retry(RetrySignal& retry, Duration pause);

// What the supervisor reaches outside itself. The app uses these defaults; tests wrap them to see the order of
// lookups, connects, starts and pauses.
struct SupervisorPorts {
  std::function<std::expected<std::filesystem::path, TunnelError>()> find_program = desktop::cli_program_path;
  std::function<boost::asio::awaitable<std::expected<ClientHandle, TunnelError>>(varlo_rpc::ClientInfo)> connect =
      connect_daemon;
  std::function<boost::asio::awaitable<std::expected<void, TunnelError>>(std::filesystem::path, Duration)>
      run_start_command = run_daemon_start;
  std::function<boost::asio::awaitable<WaitEnd>(RetrySignal&, Duration)> wait = wait_for_retry;
};

struct SupervisorConfig {
  SupervisorTimings timings;
  SupervisorPorts ports;
};

// The supervisor: keeps the app connected to the daemon for as long as the runtime runs, and never returns.
//
// Its first attempt and every attempt after a retry signal are full: report connecting, find the `varlo` program,
// connect, and when no daemon answers, start one with `varlo daemon start` and connect again until shortly after
// that exited. Every other attempt only connects. A failed attempt reports down with its error's message. A
// connection is used as follows: read the settings and the site list, publish the client, report connected, relay
// the daemon's events until the connection closes or the relay ends (the daemon refused or ended the event
// subscription); then stop the relay and every log follow, withdraw the client and report down with "The daemon
// connection closed". Between attempts it pauses, 250 ms doubling up to 10 s, until the retry signal or the timer ends
// the pause; a connection that closed by itself sets the pause back to 250 ms, one whose relay ended first does not.
// Logs nothing. Cancelled: ends where it waits.
boost::asio::awaitable<void> supervise_daemon(shell::Shell shell, std::shared_ptr<Daemon> daemon,
                                              SupervisorConfig config = {});

// Starts the supervisor as a task of the runtime.
void spawn_supervisor(boost::asio::any_io_executor runtime, shell::Shell shell, std::shared_ptr<Daemon> daemon,
                      SupervisorConfig config = {});

}  // namespace varlo::core::daemon
