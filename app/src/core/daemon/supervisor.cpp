#include "core/daemon/supervisor.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/child_process.hpp"
#include "core/daemon/relay.hpp"
#include "varlo_rpc/types/settings.hpp"
#include "varlo_rpc/types/site.hpp"

namespace varlo::core::daemon {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

TunnelError could_not_run(const fs::path& program, const std::error_code& error) {
  return varlo_rpc::daemon_not_reachable("could not run " + program.string() + ": " + error.message() + " (os error " +
                                         std::to_string(error.value()) + ")");
}

asio::awaitable<void> sleep_for(Duration pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  co_await timer.async_wait(asio::use_awaitable);
}

// The supervisor's own state: touched by its task alone.
class Supervisor {
 public:
  Supervisor(shell::Shell shell, std::shared_ptr<Daemon> daemon, SupervisorConfig config)
      : shell_(shell), daemon_(std::move(daemon)), timings_(config.timings), ports_(std::move(config.ports)) {}

  asio::awaitable<void> run() {
    Backoff next{timings_.initial_backoff, true};
    for (;;) {
      std::expected<ClientHandle, TunnelError> attempt;
      if (next.full_attempt)
        attempt = co_await full_attempt();
      else
        attempt = co_await ports_.connect(identity_);
      if (attempt) {
        // Only a connection that ended by itself sets the pause back: one whose event relay ended first (the daemon
        // refused the subscription or ended it) counts as a failed attempt, so such a daemon is not called again
        // every 250 ms.
        if (co_await stay_connected(std::move(*attempt)) == ConnectionEnd::closed)
          next.pause = timings_.initial_backoff;
      } else {
        set_connection(shell_, *daemon_, ConnectionState::Down, std::move(attempt.error().message));
      }
      const WaitEnd end = co_await ports_.wait(daemon_->retry(), next.pause);
      next = after_wait(next.pause, end, timings_);
    }
  }

 private:
  asio::awaitable<std::expected<ClientHandle, TunnelError>> full_attempt() {
    set_connection(shell_, *daemon_, ConnectionState::Connecting);
    auto program = ports_.find_program();
    if (!program) co_return std::unexpected(std::move(program.error()));
    co_return co_await connect_or_start(std::move(*program));
  }

  asio::awaitable<std::expected<ClientHandle, TunnelError>> connect_or_start(fs::path program) {
    auto first = co_await ports_.connect(identity_);
    if (first || first.error().code != varlo_rpc::ErrorCode::DaemonDown) co_return first;
    if (auto started = co_await ports_.run_start_command(program, timings_.daemon_start_timeout); !started)
      co_return std::unexpected(std::move(started.error()));
    // The first connect after the exit is made at once; one still running at the deadline is not cut short.
    const auto deadline = std::chrono::steady_clock::now() + timings_.start_connect_window;
    for (;;) {
      auto attempt = co_await ports_.connect(identity_);
      if (attempt || std::chrono::steady_clock::now() >= deadline) co_return attempt;
      co_await sleep_for(timings_.start_connect_poll);
    }
  }

  // What the tray and the notifications start from. A failed load keeps what the previous connection left.
  asio::awaitable<void> load_initial_state(ClientHandle client) {
    if (auto settings = co_await client->call<varlo_rpc::Settings>("varlo_settings_get"))
      daemon_->set_notify_on_down(settings->notify_on_down);
    if (auto sites = co_await client->call<std::vector<varlo_rpc::Site>>("varlo_sites")) {
      daemon_->replace_site_activity(build_site_activity(*sites));
      daemon_->replace_site_down(build_site_down(*sites));
    }
  }

  enum class ConnectionEnd { closed, relay_ended };

  asio::awaitable<ConnectionEnd> stay_connected(ClientHandle client) {
    using namespace asio::experimental::awaitable_operators;
    co_await load_initial_state(client);
    daemon_->set_client(client);
    set_connection(shell_, *daemon_, ConnectionState::Connected);
    auto executor = co_await asio::this_coro::executor;
    auto relay = spawn_stoppable(executor, relay_daemon_events(shell_, daemon_, client));

    // A connection without its events would leave the tray and the page stale for as long as it stays open, so an
    // ended relay ends the connection's use too: the client is let go and a new connection is made.
    auto first = co_await (client->wait_until_closed() || relay.ended());
    // A relay whose subscription ended with the connection counts as the connection's end.
    const ConnectionEnd end =
        first.index() == 0 || client->is_closed() ? ConnectionEnd::closed : ConnectionEnd::relay_ended;
    // The relay is over before the client is withdrawn, so no event of this connection is handled after the
    // connection is reported closed.
    relay.stop();
    co_await relay.ended();
    daemon_->set_client(nullptr);
    daemon_->stop_follows();
    // The last reference to go closes the connection; a command still waiting on it keeps it until its answer.
    client.reset();
    set_connection(shell_, *daemon_, ConnectionState::Down, std::string(CONNECTION_CLOSED));
    co_return end;
  }

  shell::Shell shell_;
  std::shared_ptr<Daemon> daemon_;
  SupervisorTimings timings_;
  SupervisorPorts ports_;
  const varlo_rpc::ClientInfo identity_{varlo_rpc::ClientKind::Desktop, std::nullopt};
};

}  // namespace

Backoff after_wait(Duration pause, WaitEnd end, const SupervisorTimings& timings) {
  const bool retry = end == WaitEnd::retry;
  const Duration base = retry ? timings.initial_backoff : pause;
  return {std::min(base * 2, timings.max_backoff), retry};
}

asio::awaitable<std::expected<ClientHandle, TunnelError>> connect_daemon(varlo_rpc::ClientInfo identity) {
  auto client = co_await varlo_rpc::connect_to_daemon(std::move(identity));
  if (!client) co_return std::unexpected(std::move(client.error()));
  co_return std::make_shared<varlo_rpc::DaemonClient>(std::move(*client));
}

asio::awaitable<std::expected<void, TunnelError>> run_daemon_start(fs::path program, Duration limit) {
  static const std::vector<std::string> ARGUMENTS = {"daemon", "start"};
  auto pid = spawn_quiet(program, ARGUMENTS);
  if (!pid) co_return std::unexpected(could_not_run(program, pid.error()));
  if (co_await wait_for_exit(*pid, limit) == ChildWait::timed_out)
    co_return std::unexpected(varlo_rpc::daemon_not_reachable("`varlo daemon start` timed out"));
  co_return std::expected<void, TunnelError>();
}

asio::awaitable<WaitEnd> wait_for_retry(RetrySignal& retry, Duration pause) {
  return retry.wait_for(pause);
}

asio::awaitable<void> supervise_daemon(shell::Shell shell, std::shared_ptr<Daemon> daemon, SupervisorConfig config) {
  Supervisor supervisor(shell, std::move(daemon), std::move(config));
  co_await supervisor.run();
}

void spawn_supervisor(asio::any_io_executor runtime, shell::Shell shell, std::shared_ptr<Daemon> daemon,
                      SupervisorConfig config) {
  // On a strand of its own: waiting for the connection's close or the relay's end runs the two waits side by side,
  // and the one that ends first cancels the other. Spread over the runtime's threads, that cancellation could cross
  // the other wait's own completion (a killed daemon ends both at once) and reach a handler already gone.
  asio::co_spawn(asio::make_strand(runtime), supervise_daemon(shell, std::move(daemon), std::move(config)),
                 asio::detached);
}

}  // namespace varlo::core::daemon
