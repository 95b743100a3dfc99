/*
 * Runs the self-update commands as coroutines over one shared PendingUpdate. A check fills its
 * available update, a download turns that into a downloaded update with its bytes, and the
 * installs take the downloaded update and hand it to an Updater built anew for each step. Every
 * step that changes the pending state rebuilds the tray menu afterwards. A download starts only
 * when begin_download agrees, with a DownloadMark held for the transfer. The installing paths stop
 * the daemon before starting the installer and end the app on success.
 */
#include "core/updater/update_flow.hpp"

#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log.hpp"
#include "core/shell/typed_events.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo::core::updater {

namespace asio = boost::asio;
using varlo_rpc::ErrorCode;

namespace {

// Wraps an updater error text as a Network error with a fixed sentence: verb "downloaded" and
// error "timeout" give "The update could not be downloaded: timeout".
TunnelError update_failure(std::string_view verb, const std::string& error) {
  return TunnelError::with_code(ErrorCode::Network, "The update could not be " + std::string(verb) + ": " + error);
}

// The install has started the installer and the app is on its way out: the page gets no answer.
asio::awaitable<void> wait_for_the_end() {
  // Waits in 24-hour steps with no exit condition, so the awaiting command never completes on its
  // own and the page gets no answer while the app exits.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(std::chrono::hours(24));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

// Counts the piece before deciding, so the reported count includes it.
std::optional<varlo_rpc::DownloadProgress> ProgressCounter::on_piece(std::size_t length,
                                                                     std::optional<std::uint64_t> total) {
  received_ += length;
  // With pieces of 100000 bytes and a total of 350000: at 100000 and 200000 no event is sent; at
  // 300000 the gap of 300000 reaches 262144, so an event is sent and last_sent_ becomes 300000.
  // The final 50000 brings received_ to 350000, which equals the total and sends a last event.
  // With no total, a final stretch shorter than the step is never reported.
  if (received_ - last_sent_ >= PROGRESS_STEP || (total && received_ == *total)) {
    last_sent_ = received_;
    return varlo_rpc::DownloadProgress{received_, total};
  }
  return std::nullopt;
}

asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> check_for_update(
    shell::Shell shell, std::shared_ptr<PendingUpdate> pending, std::shared_ptr<const UpdaterEnvironment> environment) {
  // A downloaded update is answered without asking the server, so a check after a download keeps
  // reporting the ready package.
  if (auto downloaded = pending->downloaded_info()) co_return downloaded;
  auto updater = Updater::build(*environment);
  if (!updater) co_return std::unexpected(TunnelError::internal(updater.error()));
  auto found = co_await updater->check();
  if (!found) co_return std::unexpected(TunnelError::internal(found.error()));
  std::optional<AvailableUpdate> answer;
  // The record is marked not downloaded here; download_update builds it with true.
  if (*found) answer = AvailableUpdate::from_update(**found, false);
  // The result is stored whether or not an update was found, and the tray menu is then rebuilt
  // from the new state.
  pending->store_available(std::move(*found));
  shell::rebuild_tray_menu(shell, *pending);
  co_return answer;
}

asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> download_update(
    shell::Shell shell, std::shared_ptr<PendingUpdate> pending, std::shared_ptr<const UpdaterEnvironment> environment) {
  if (auto downloaded = pending->downloaded_info()) co_return downloaded;
  auto update = pending->copy_available();
  // The null answer covers two cases: nothing has been found yet, or begin_download refuses
  // because a download is already running. The caller cannot tell these cases apart.
  if (!update) co_return std::nullopt;
  if (!pending->begin_download()) co_return std::nullopt;
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
  {
    // The mark is scoped to this block, so it is released before the result is stored or the
    // failure is answered.
    DownloadMark mark(*pending);
    auto updater = Updater::build(*environment);
    ChunkReport ignored;  // the background download sends no progress
    if (updater)
      bytes = co_await updater->download(*update, std::move(ignored));
    else
      bytes = std::unexpected(updater.error());
  }
  // On failure nothing is stored, and the available update stays as it was.
  if (!bytes) co_return std::unexpected(update_failure("downloaded", bytes.error()));
  // Built before the store below, which moves the update away.
  AvailableUpdate answer = AvailableUpdate::from_update(*update, true);
  pending->store_downloaded({std::move(*update), std::move(*bytes)});
  shell::rebuild_tray_menu(shell, *pending);
  co_return answer;
}

asio::awaitable<std::expected<void, TunnelError>> install_update(shell::Shell shell,
                                                                 std::shared_ptr<PendingUpdate> pending,
                                                                 std::shared_ptr<const UpdaterEnvironment> environment,
                                                                 DaemonHooks daemon) {
  // Taking the downloaded update out of the state means another install cannot use the same
  // package at the same time; a failed install puts it back below.
  std::optional<DownloadedUpdate> ready = pending->take_downloaded();
  if (!ready) {
    auto update = pending->copy_available();
    if (!update)
      co_return std::unexpected(
          TunnelError::with_code(ErrorCode::NotFound, "No update is waiting. Varlo checks again in a few hours."));
    // Unlike download_update, a running download is an error here rather than null.
    if (!pending->begin_download())
      co_return std::unexpected(TunnelError::with_code(ErrorCode::Usage, "Varlo is already downloading the update"));
    std::expected<std::vector<std::uint8_t>, std::string> bytes;
    {
      DownloadMark mark(*pending);
      auto updater = Updater::build(*environment);
      if (updater) {
        ProgressCounter counter;
        // Captures the counter and the shell by reference; both outlive the awaited download,
        // which is the only user of the callback.
        ChunkReport report = [&counter, &shell](std::size_t length, std::optional<std::uint64_t> total) {
          if (auto progress = counter.on_piece(length, total)) shell::emit(shell, UpdateProgress{{*progress}});
        };
        bytes = co_await updater->download(*update, std::move(report));
      } else {
        bytes = std::unexpected(updater.error());
      }
    }
    if (!bytes) co_return std::unexpected(update_failure("downloaded", bytes.error()));
    ready = DownloadedUpdate{std::move(*update), std::move(*bytes)};
  }

  // The daemon is stopped whether or not a fresh download was needed, and before any installer
  // starts.
  co_await shell::stop_daemon(daemon.shutdown);

  auto updater = Updater::build(*environment);
  std::expected<void, std::string> installed =
      updater ? updater->install(ready->update, ready->bytes, AfterInstall::start_new_version)
              : std::unexpected(updater.error());
  // On success the exit is requested, and the wait keeps this command from answering.
  if (installed) {
    shell.app.exit(0);
    co_await wait_for_the_end();
  }
  // A failed install returns the package to the state and wakes the supervisor, which was stopped
  // above, so the app carries on with its old version.
  pending->store_downloaded(std::move(*ready));
  shell::rebuild_tray_menu(shell, *pending);
  if (daemon.retry) daemon.retry();
  co_return std::unexpected(update_failure("installed", installed.error()));
}

bool install_pending_update(std::shared_ptr<PendingUpdate> pending, const UpdaterEnvironment& environment,
                            AfterInstall after) {
  // Unlike install_update, a failed install does not store the update back, so it is dropped.
  std::optional<DownloadedUpdate> ready = pending->take_downloaded();
  if (!ready) return false;
  auto updater = Updater::build(environment);
  std::expected<void, std::string> installed =
      updater ? updater->install(ready->update, ready->bytes, after) : std::unexpected(updater.error());
  if (installed) return true;
  log::updater()->warn("installing update {} failed: {}", varlo_rpc::printable(ready->update.version),
                       varlo_rpc::printable(installed.error()));
  return false;
}

asio::awaitable<void> restart_to_update(shell::Shell shell, std::shared_ptr<PendingUpdate> pending,
                                        std::shared_ptr<const UpdaterEnvironment> environment,
                                        shell::DaemonShutdown shutdown) {
  // The daemon is stopped first. Otherwise the app restarts when nothing is pending or the install
  // failed, so the daemon comes back.
  co_await shell::stop_daemon(std::move(shutdown));
  if (install_pending_update(pending, *environment, AfterInstall::start_new_version))
    shell.app.exit(0);
  else
    shell.app.restart();
}

}  // namespace varlo::core::updater
