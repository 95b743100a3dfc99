#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varlo::core::shell {

struct Shell;

// What the tray icon's picture and tooltip show. The values are stored as numbered here; the GUI layer keeps one
// built-in picture per value.
enum class TrayStatus : std::uint8_t {
  NothingRunning = 0,  // connected, no site running
  Running = 1,         // connected, some site running, none needs attention
  NeedsAttention = 2,  // connected, some site needs attention
  NotRunning = 3,      // not connected to the daemon
};

// One site's class for the tray. The daemon state maps each site status to one of these: starting and stopped to
// Idle, running to Running, app_not_running, failed and rate_limited to NeedsAttention.
enum class SiteActivity : std::uint8_t { Idle, Running, NeedsAttention };

// Site id to its class, as the daemon state keeps it.
using SiteActivityMap = std::unordered_map<std::string, SiteActivity>;

// The tooltip shown with each status, for example "Varlo: running".
std::string_view tray_tooltip(TrayStatus status);

// The status for the tray: NotRunning unless connected; then NeedsAttention when any site needs attention, else
// Running when any site runs, else NothingRunning (also with no sites at all).
TrayStatus tray_status_for(bool connected, const SiteActivityMap& sites);

// Sets the icon's picture and then its tooltip for `status`, every time, without comparing with what the icon shows.
// Does nothing before the icon exists. Any thread; never fails.
void set_tray_status(const Shell& shell, TrayStatus status);

}  // namespace varlo::core::shell
