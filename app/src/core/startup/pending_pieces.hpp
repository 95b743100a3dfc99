#pragma once

// Stand-ins for the pieces start-up places that other parts of the app provide: the typed interface registry, the
// daemon supervisor and the pending update. Each is the least that lets start-up run in its
// full order; the real piece replaces it here, and nothing else names these definitions' insides.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/nullable_field.hpp"
#include "core/shell/page_events.hpp"
#include "core/shell/quit.hpp"
#include "core/shell/tray_menu.hpp"
#include "core/startup/command_handler.hpp"
#include "core/startup/state_manager.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::startup {

// ---- typed interface registry -------------------------------------------------------------------------------------

// The names of the page events, in registration order.
struct EventRegistrations {
  std::vector<std::string_view> events;
};

struct InterfaceRegistry {
  CommandHandler commands;
  EventRegistrations events;
};

// Stand-in: the six event names and the command dispatcher; no command descriptions.
InterfaceRegistry build_interface_registry();

// The mounted events, managed state.
struct TypedEventRegistry {
  EventRegistrations registrations;
};

// Stand-in: places the registrations under the state manager when none are there yet.
void mount_events(StateManager& state, EventRegistrations registrations);

// ---- daemon supervisor ---------------------------------------------------------------------------------------------

// Stand-in: starts no task; the app stays "not running" in the tray.
void spawn_daemon_supervisor(const App& app);

// ---- pending update -----------------------------------------------------------------------------------------------

// The updates a check found and a download holds; each slot behind its own mutex, never held together.
class PendingUpdate final : public shell::UpdateVersions {
 public:
  std::optional<std::string> downloaded_version() const override;
  std::optional<std::string> found_version() const override;
  // Takes the downloaded update's version out of its slot.
  std::optional<std::string> take_downloaded();

 private:
  mutable std::mutex found_mutex_;
  std::optional<std::string> found_;
  mutable std::mutex downloaded_mutex_;
  std::optional<std::string> downloaded_;
  std::atomic<bool> downloading_{false};
};

// What `update_check` and `update_download` answer about a newer version.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  bool downloaded = false;
  bool operator==(const AvailableUpdate&) const = default;
};

constexpr auto record_decl(std::type_identity<AvailableUpdate>) {
  return varlo_rpc::json::record<AvailableUpdate>("AvailableUpdate", shell::UPDATER_MODULE,
                                                  " A version newer than this one, from the signed manifest.")
      .with(varlo_rpc::json::required_field("version", &AvailableUpdate::version),
            nullable_field("notes", &AvailableUpdate::notes, " The release notes in the manifest, when there are any."),
            varlo_rpc::json::required_field("downloaded", &AvailableUpdate::downloaded,
                                            " Already downloaded in the background: it installs when Varlo quits."));
}

// Stand-in: takes a downloaded update out and installs nothing (the slot is never filled in this build).
void install_pending_update(const App& app);
// Stand-in: stops the daemon as a quit does, installs the pending update, then restarts the app.
boost::asio::awaitable<void> run_restart_to_update(App app);

}  // namespace varlo::core::startup
