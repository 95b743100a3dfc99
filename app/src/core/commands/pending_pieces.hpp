#pragma once

// The self-update's pieces that start-up places and the shell's handlers start: the shared update state, the
// updater's environment, the install on exit and the "Restart to Update" task.

#include <boost/asio/awaitable.hpp>

#include "core/updater/pending_update.hpp"
#include "core/updater/updater.hpp"

namespace varlo::core::commands {

struct App;

using updater::PendingUpdate;
using updater::UpdaterEnvironment;

// The exit event's install: the downloaded update's installer, which leaves the new version stopped; the app then
// ends as it was ending. A failure is logged and drops the update.
void install_pending_update(const App& app);
// The tray's "Restart to Update": stops the daemon as a quit does, installs the downloaded update and exits for the
// installer, which starts the new version; restarts the app when there was nothing to install or it failed.
boost::asio::awaitable<void> run_restart_to_update(App app);

}  // namespace varlo::core::commands
