/*
 * Derives the tray's status from the daemon connection and each site's activity, then pushes the
 * matching picture and tooltip to the icon.
 */
#include "core/shell/tray_status.hpp"

#include <array>
#include <utility>

#include "core/shell/shell.hpp"

namespace varlo::core::shell {

namespace {

// Indexed by TrayStatus's underlying value, so the order must follow the enum's numbering 0 to 3;
// a new status needs an entry here.
constexpr std::array<std::string_view, 4> TOOLTIPS = {
    "Varlo: nothing running",
    "Varlo: running",
    "Varlo: needs attention",
    "Varlo: not running",
};

}  // namespace

std::string_view tray_tooltip(TrayStatus status) {
  return TOOLTIPS[std::to_underlying(status)];
}

TrayStatus tray_status_for(bool connected, const SiteActivityMap& sites) {
  if (!connected) return TrayStatus::NotRunning;
  bool running = false;
  for (const auto& [id, activity] : sites) {
    // The loop stops at the first site that needs attention, because nothing outranks it;
    // otherwise it only notes whether any site runs.
    if (activity == SiteActivity::NeedsAttention) return TrayStatus::NeedsAttention;
    running = running || activity == SiteActivity::Running;
  }
  return running ? TrayStatus::Running : TrayStatus::NothingRunning;
}

void set_tray_status(const Shell& shell, TrayStatus status) {
  if (!shell.tray.exists()) return;
  shell.tray.set_picture(status);
  shell.tray.set_tooltip(tray_tooltip(status));
}

}  // namespace varlo::core::shell
