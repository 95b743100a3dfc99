#include "core/commands/pending_pieces.hpp"

#include "core/commands/app.hpp"
#include "core/daemon/daemon.hpp"
#include "core/shell/quit.hpp"

namespace varlo::core::commands {

std::optional<std::string> PendingUpdate::downloaded_version() const {
  std::lock_guard lock(downloaded_mutex_);
  return downloaded_;
}

std::optional<std::string> PendingUpdate::found_version() const {
  std::lock_guard lock(found_mutex_);
  return found_;
}

std::optional<std::string> PendingUpdate::take_downloaded() {
  std::lock_guard lock(downloaded_mutex_);
  return std::exchange(downloaded_, std::nullopt);
}

void install_pending_update(const App& app) {
  if (auto pending = app.state.get<PendingUpdate>()) static_cast<void>(pending->take_downloaded());
}

boost::asio::awaitable<void> run_restart_to_update(App app) {
  co_await shell::stop_daemon(daemon::daemon_shutdown(app.state.get<daemon::Daemon>()));
  install_pending_update(app);
  app.shell.app.restart();
}

}  // namespace varlo::core::commands
