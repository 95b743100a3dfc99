#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/shell/quit.hpp"
#include "core/shell/shell.hpp"
#include "core/updater/pending_update.hpp"
#include "core/update_records.hpp"
#include "core/updater/updater.hpp"
#include "varlo_rpc/error.hpp"

// The self-update's commands and installs over the shared update state: the check, the background download, the
// page's install and the installs on quit and from the tray. Each command is a task on the runtime; errors are
// `TunnelError` values without hint or account.
namespace varlo::core::updater {

using varlo_rpc::TunnelError;

// The least growth of `downloaded` between two progress events.
inline constexpr std::uint64_t PROGRESS_STEP = 262'144;

// Decides which pieces of one download are reported: an event once at least PROGRESS_STEP bytes arrived since the
// last one, and when the bytes received reach the total the server gave.
class ProgressCounter {
 public:
  std::optional<varlo_rpc::DownloadProgress> on_piece(std::size_t length, std::optional<std::uint64_t> total);

 private:
  std::uint64_t received_ = 0;
  std::uint64_t last_sent_ = 0;
};

// What the installing paths do besides the update state: stop the daemon as quitting does, and wake the daemon
// supervisor for a full attempt.
struct DaemonHooks {
  shell::DaemonShutdown shutdown;
  std::function<void()> retry;
};

// `update_check`: the downloaded update's record without asking; otherwise asks the release server and stores the
// result (an update or none) in `available`, then rebuilds the tray menu. A failure is `internal` with the
// updater's text and changes nothing.
boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> check_for_update(
    shell::Shell shell, std::shared_ptr<PendingUpdate> pending, std::shared_ptr<const UpdaterEnvironment> environment);

// `update_download`: the downloaded update's record; null with nothing found or while another download runs;
// otherwise downloads and verifies the found update, stores it in `downloaded` and rebuilds the tray menu. A failure
// is `network` "The update could not be downloaded: " and the updater's text; nothing is stored.
boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> download_update(
    shell::Shell shell, std::shared_ptr<PendingUpdate> pending, std::shared_ptr<const UpdaterEnvironment> environment);

// `update_install`: takes the downloaded update, or downloads the found one with "update-progress" events; stops the
// daemon; starts the installer, which starts the new version; then asks the app to exit with code 0 and never
// answers. A failed install stores the update back, rebuilds the tray menu, wakes the supervisor and answers
// `network` "The update could not be installed: " and the updater's text.
boost::asio::awaitable<std::expected<void, TunnelError>> install_update(
    shell::Shell shell, std::shared_ptr<PendingUpdate> pending, std::shared_ptr<const UpdaterEnvironment> environment,
    DaemonHooks daemon);

// Takes the downloaded update and starts its installer. True when the installer runs (the caller ends the app);
// false with nothing downloaded or when the install failed, which is logged as a warning and drops the update.
// The install on exit leaves the new version stopped; "Restart to Update" starts it.
bool install_pending_update(std::shared_ptr<PendingUpdate> pending, const UpdaterEnvironment& environment,
                            AfterInstall after);

// "Restart to Update": stops the daemon, installs the downloaded update and exits for the installer, or, when there
// was nothing to install or the install failed, restarts the app.
boost::asio::awaitable<void> restart_to_update(shell::Shell shell, std::shared_ptr<PendingUpdate> pending,
                                               std::shared_ptr<const UpdaterEnvironment> environment,
                                               shell::DaemonShutdown shutdown);

}  // namespace varlo::core::updater
