#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/commands/app.hpp"
#include "core/daemon/daemon.hpp"
#include "core/desktop/cli_program.hpp"
#include "core/update_records.hpp"
#include "varlo_rpc/error.hpp"

// The bodies of the page commands that do their work in the desktop process. The at-once ones run on the thread
// that delivers invocations and never wait for the daemon; the others are tasks on the runtime. None logs.
namespace varlo::core::commands {

using daemon::Daemon;
using daemon::DaemonConnection;
using updater::PendingUpdate;
using updater::UpdaterEnvironment;
using updater::AvailableUpdate;
using varlo_rpc::TunnelError;

// The connection as the page is told about it, copied under its lock; never waits for the daemon.
DaemonConnection daemon_connection(std::shared_ptr<Daemon> daemon);

// Asks the supervisor for a full attempt (which starts the daemon when it is down) when the command-line program
// is beside the executable; the lookup's `not_found` error otherwise, and no signal. Answers at once.
std::expected<void, TunnelError> daemon_start(std::shared_ptr<Daemon> daemon);
// `daemon_start` over a lookup made beforehand.
std::expected<void, TunnelError> daemon_start_after(std::expected<std::filesystem::path, TunnelError> lookup,
                                                    Daemon& daemon);

// Opens the daemon's log folder (its home folder's "logs"), even when it does not exist: that failure is the
// answer.
std::expected<void, TunnelError> reveal_daemon_logs(const App& app);

// Opens the path the page names with the system's default handler.
std::expected<void, TunnelError> open_folder(const App& app, std::filesystem::path path);

// Ends the log follow with that id; an id that is not followed changes nothing.
void logs_unfollow(std::shared_ptr<Daemon> daemon, std::uint32_t follow);

// Brings the main window forward and, with a route, sends it there.
void show_main_window(const App& app, std::optional<std::string> to);

// Starts the quit task detached and returns at once: the tray's "Quit Varlo" and the page's `quit_app`.
void start_quit(const App& app);
// Starts the quit (the daemon's shutdown, at most 5 s, then exit 0) and answers before the app exits.
void quit_app(const App& app);

// The command-line program's install state, linked or unlinked on PATH, as tasks.
boost::asio::awaitable<std::expected<desktop::CliInstall, TunnelError>> cli_install();
boost::asio::awaitable<std::expected<desktop::CliInstall, TunnelError>> cli_uninstall();

// The self-update's commands: checking, downloading and installing over the updater's environment that start-up
// placed (see core/updater/update_flow.hpp for what each answers).
boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_check(
    App app, std::shared_ptr<PendingUpdate> pending);
boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, TunnelError>> update_download(
    App app, std::shared_ptr<PendingUpdate> pending);
boost::asio::awaitable<std::expected<void, TunnelError>> update_install(App app,
                                                                        std::shared_ptr<PendingUpdate> pending);
// One system notification about `version`; shown again on every call.
void update_notify(const App& app, std::string version);
// Drops a downloaded update, then shows the tray menu without it; a found update stays.
void update_discard(const App& app, std::shared_ptr<PendingUpdate> pending);

}  // namespace varlo::core::commands
