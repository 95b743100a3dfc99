/*
 * Takes the updater's shared pending update and environment from the app's state store for two
 * self-update actions the shell starts: the install when the app exits and the "Restart to Update"
 * task. Each action falls back when either piece is missing.
 */
#include "core/commands/pending_pieces.hpp"

#include "core/commands/app.hpp"
#include "core/daemon/daemon.hpp"
#include "core/shell/quit.hpp"
#include "core/updater/update_flow.hpp"

namespace varlo::core::commands {

void install_pending_update(const App& app) {
  auto pending = app.state.get<PendingUpdate>();
  auto environment = app.state.get<UpdaterEnvironment>();
  if (pending && environment)
    updater::install_pending_update(pending, *environment, updater::AfterInstall::leave_stopped);
}

boost::asio::awaitable<void> run_restart_to_update(App app) {
  auto pending = app.state.get<PendingUpdate>();
  auto environment = app.state.get<UpdaterEnvironment>();
  auto shutdown = daemon::daemon_shutdown(app.state.get<daemon::Daemon>());
  // With nothing to install, the daemon is still stopped through the shutdown made above, and the
  // app restarts instead of exiting for an installer.
  if (!pending || !environment) {
    co_await shell::stop_daemon(std::move(shutdown));
    app.shell.app.restart();
    co_return;
  }
  co_await updater::restart_to_update(app.shell, std::move(pending), std::move(environment), std::move(shutdown));
}

}  // namespace varlo::core::commands
