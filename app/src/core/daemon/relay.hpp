#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/daemon/daemon.hpp"
#include "core/shell/shell.hpp"
#include "varlo_rpc/types/event.hpp"
#include "varlo_rpc/types/site.hpp"

namespace varlo::core::daemon {

// The body of a site-stopped notification for a site without a problem.
inline constexpr std::string_view STOPPED_UNEXPECTEDLY = "It stopped unexpectedly.";

// A site's class for the tray: starting and stopped are idle; running runs; app_not_running, failed and rate_limited
// need attention.
shell::SiteActivity site_activity_of(varlo_rpc::SiteStatus status);
// Whether a site counts as down for the notifications: enabled, and app_not_running or failed.
bool is_site_down(const varlo_rpc::Site& site);

// The per-site maps for a site list, keyed by id; of two sites with one id, the later wins.
shell::SiteActivityMap build_site_activity(const std::vector<varlo_rpc::Site>& sites);
SiteDownMap build_site_down(const std::vector<varlo_rpc::Site>& sites);

// Applies `site_changed` and `site_removed` to the tray classes and refreshes the tray; other events change nothing.
void update_site_activity(const shell::Shell& shell, Daemon& daemon, const varlo_rpc::Event& event);
// Applies `settings_changed` to the notification switch and `site_changed` and `site_removed` to the down flags, and
// shows "<address or id> stopped working" when an event turns a site down while notifications are on.
void notify_site_down(const shell::Shell& shell, Daemon& daemon, const varlo_rpc::Event& event);
// Handles one event completely: the tray classes, the down flags and notification, then "daemon-event" to every
// window, a long log line cut (`cut_long_line`).
void relay_event(const shell::Shell& shell, Daemon& daemon, varlo_rpc::Event event);

// The event relay of one connection: subscribes to the daemon's events and relays each one, in arrival order, one
// finished before the next is taken. An item that does not read as an event is logged ("undecodable daemon event: "
// and the reader's error) and skipped; a subscription that cannot be made is logged ("subscribe_events failed: " and
// the error) and ends the relay. Ends when the subscription ends or when it is stopped (cancelled), quietly.
boost::asio::awaitable<void> relay_daemon_events(shell::Shell shell, std::shared_ptr<Daemon> daemon,
                                                 ClientHandle client);

}  // namespace varlo::core::daemon
