/*
 * Bodies of the local commands, each receiving its supplied state first and its page arguments
 * after. Plain functions answer on the thread that delivers invocations; those returning
 * awaitables run as tasks on the app's runtime. The three updater bodies look up
 * UpdaterEnvironment in the app state and fail with an internal error before doing anything when
 * it is absent.
 */
#include "core/commands/local_commands.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>

#include "core/commands/open_path.hpp"
#include "core/shell/quit.hpp"
#include "core/shell/tray_menu.hpp"
#include "core/shell/window_events.hpp"
#include "core/updater/update_flow.hpp"
#include "varlo_rpc/client/endpoint.hpp"

namespace varlo::core::commands {

namespace asio = boost::asio;

namespace {

// Start-up places the updater's environment before any command can run; only a partial test set-up lacks it.
TunnelError not_set_up() {
  return TunnelError::internal("the updater is not set up");
}

}  // namespace

DaemonConnection daemon_connection(std::shared_ptr<Daemon> daemon) {
  return daemon->connection();
}

std::expected<void, TunnelError> daemon_start(std::shared_ptr<Daemon> daemon) {
  return daemon_start_after(desktop::cli_program_path(), *daemon);
}

// Taking the lookup outcome as a parameter lets any result drive this step; success returns right
// after waking the supervisor's retry wait, without waiting for the daemon to start.
std::expected<void, TunnelError> daemon_start_after(std::expected<std::filesystem::path, TunnelError> lookup,
                                                    Daemon& daemon) {
  // The supervisor looks the program up again when it starts the daemon; this lookup only refuses early.
  if (!lookup) return std::unexpected(std::move(lookup.error()));
  daemon.retry().notify_one();
  return {};
}

std::expected<void, TunnelError> reveal_daemon_logs(const App& app) {
  return open_path(app.shell.opener, varlo_rpc::home_dir() / "logs");
}

std::expected<void, TunnelError> open_folder(const App& app, std::filesystem::path path) {
  return open_path(app.shell.opener, path);
}

void logs_unfollow(std::shared_ptr<Daemon> daemon, std::uint32_t follow) {
  daemon->unfollow(follow);
}

void show_main_window(const App& app, std::optional<std::string> to) {
  shell::present_main_window(app.shell, to);
}

// Spawns the quit sequence on the runtime and returns at once, so quit_app answers null
// immediately; the empty completion handler drops any exception the sequence ends with.
void start_quit(const App& app) {
  asio::co_spawn(app.runtime, shell::run_quit(app.shell, daemon::daemon_shutdown(app.state.get<daemon::Daemon>())),
                 [](std::exception_ptr) {});
}

void quit_app(const App& app) {
  start_quit(app);
}

// Wrapping the synchronous install in an awaitable makes the dispatcher run it as a task on the
// runtime instead of on the thread that delivers invocations.
asio::awaitable<std::expected<desktop::CliInstall, TunnelError>> cli_install() {
  co_return desktop::cli_install();
}

asio::awaitable<std::expected<desktop::CliInstall, TunnelError>> cli_uninstall() {
  co_return desktop::cli_uninstall();
}

// App is taken by value, as in every coroutine body here, so the suspended frame owns its copy
// rather than referring to the dispatcher's.
asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_check(
    App app, std::shared_ptr<PendingUpdate> pending) {
  auto environment = app.state.get<UpdaterEnvironment>();
  if (!environment) co_return std::unexpected(not_set_up());
  co_return co_await updater::check_for_update(app.shell, std::move(pending), std::move(environment));
}

asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_download(
    App app, std::shared_ptr<PendingUpdate> pending) {
  auto environment = app.state.get<UpdaterEnvironment>();
  if (!environment) co_return std::unexpected(not_set_up());
  co_return co_await updater::download_update(app.shell, std::move(pending), std::move(environment));
}

asio::awaitable<std::expected<void, TunnelError>> update_install(App app, std::shared_ptr<PendingUpdate> pending) {
  auto environment = app.state.get<UpdaterEnvironment>();
  if (!environment) co_return std::unexpected(not_set_up());
  auto daemon = app.state.get<Daemon>();
  // The daemon may be missing from the state, so the retry hook holds its own shared pointer and
  // checks it on every call.
  updater::DaemonHooks hooks{.shutdown = daemon::daemon_shutdown(daemon), .retry = [daemon] {
                               if (daemon) daemon->retry().notify_one();
                             }};
  co_return co_await updater::install_update(app.shell, std::move(pending), std::move(environment), std::move(hooks));
}

void update_notify(const App& app, std::string version) {
  // Nothing is logged when it cannot be shown.
  app.shell.notifier.notify({.title = "Varlo " + version + " is available",
                             .body = "Open Varlo to see what's new and update.",
                             .log_failure = false});
}

// When nothing had been downloaded, the tray is left untouched.
void update_discard(const App& app, std::shared_ptr<PendingUpdate> pending) {
  // The slot's lock is let go inside take_downloaded, before the tray is touched; the package's bytes go with it.
  if (pending->take_downloaded()) shell::rebuild_tray_menu(app.shell, *pending);
}

}  // namespace varlo::core::commands
