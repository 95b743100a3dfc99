#pragma once

// Stand-ins for the pieces start-up places that other parts of the app provide: the pending update. Each is the least
// that lets start-up run in its full order; the real piece replaces it here, and nothing else names these
// definitions' insides.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/shell/quit.hpp"
#include "core/shell/tray_menu.hpp"

namespace varlo::core::commands {

struct App;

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

// Stand-in: takes a downloaded update out and installs nothing (the slot is never filled in this build).
void install_pending_update(const App& app);
// Stand-in: stops the daemon as a quit does, installs the pending update, then restarts the app.
boost::asio::awaitable<void> run_restart_to_update(App app);

}  // namespace varlo::core::commands
