/*
 * Supplies the start-up pieces: the fixed settings of the two windows, the app identifier and page
 * origin, the list of interface event names, and the daemon and command hooks. PendingUpdate keeps
 * the found version and the downloaded version, each behind its own mutex, so reading one slot
 * never waits on the other. run_restart_to_update stops the daemon first, then takes the
 * downloaded version and asks the app to restart.
 */
#include "core/startup/pending_pieces.hpp"

#include <algorithm>
#include <array>

#include "core/startup/app.hpp"

namespace varlo::core::startup {

namespace {

// The popover starts hidden, frameless, always on top and out of the taskbar; it is shown from the
// tray.
constexpr std::array<WindowSettings, 2> WINDOWS{{
    {.label = shell::MAIN_WINDOW,
     .route = "/",
     .title = "Varlo",
     .size = {960, 680},
     .min_size = shell::Size{720, 520},
     .resizable = true,
     .visible = true,
     .decorations = true,
     .always_on_top = false,
     .skip_taskbar = false},
    {.label = shell::POPOVER_WINDOW,
     .route = "/menubar",
     .title = "Varlo",
     .size = {420, 320},
     .min_size = std::nullopt,
     .resizable = false,
     .visible = false,
     .decorations = false,
     .always_on_top = true,
     .skip_taskbar = true},
}};

}  // namespace

AppContext build_app_context() {
  return {.identifier = "io.varlohq.varlo", .page_origin = "varlo://localhost", .windows = WINDOWS};
}

const WindowSettings* find_window(const AppContext& context, std::string_view label) {
  // A linear search by label; the result is null for a label that is not in the table.
  auto it = std::ranges::find(context.windows, label, &WindowSettings::label);
  return it == context.windows.end() ? nullptr : &*it;
}

InterfaceRegistry build_interface_registry() {
  return {.commands = dispatch_command,
          .events = {{"daemon-connection", "daemon-event", "followed-log", "navigate", "update-progress",
                      "update-requested"}}};
}

void mount_events(StateManager& state, EventRegistrations registrations) {
  // Mounted at most once: when a registry is already managed, it is kept and the new registrations
  // are dropped.
  if (!state.get<TypedEventRegistry>())
    state.manage(std::make_shared<TypedEventRegistry>(std::move(registrations)), "TypedEventRegistry");
}

bool dispatch_command(const App&, Invocation&) {
  return false;
}

std::shared_ptr<Daemon> daemon_new() {
  return std::make_shared<Daemon>();
}

shell::DaemonShutdown daemon_shutdown(std::shared_ptr<Daemon>) {
  return []() -> boost::asio::awaitable<void> { co_return; };
}

void spawn_daemon_supervisor(const App&) {}

std::optional<std::string> PendingUpdate::downloaded_version() const {
  std::lock_guard lock(downloaded_mutex_);
  // A copy is taken under the lock, so the caller holds no lock once this returns.
  return downloaded_;
}

std::optional<std::string> PendingUpdate::found_version() const {
  std::lock_guard lock(found_mutex_);
  return found_;
}

std::optional<std::string> PendingUpdate::take_downloaded() {
  std::lock_guard lock(downloaded_mutex_);
  // The slot is emptied as it is read, so a second take returns none.
  return std::exchange(downloaded_, std::nullopt);
}

void install_pending_update(const App& app) {
  // Does nothing when no PendingUpdate is managed; the taken version is discarded here.
  if (auto pending = app.state.get<PendingUpdate>()) static_cast<void>(pending->take_downloaded());
}

boost::asio::awaitable<void> run_restart_to_update(App app) {
  // The daemon is stopped before the pending update is taken and the restart is requested.
  co_await shell::stop_daemon(daemon_shutdown(app.state.get<Daemon>()));
  install_pending_update(app);
  app.shell.app.restart();
}

}  // namespace varlo::core::startup
