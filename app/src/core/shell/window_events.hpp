#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varlo::core::shell {

struct Shell;
struct TrayIconEvent;

// True only when the popover window exists and the shell reports it visible. Main thread.
bool is_popover_visible(const Shell& shell);
// Hides the popover when it exists.
void hide_popover(const Shell& shell);
// Shows the popover, then gives it the focus, when it exists.
void show_popover(const Shell& shell);

// Brings the main window forward (un-minimized, shown, focused), hides a visible popover, and sends "navigate" with
// `route` to the main window when a route is given, even when the main window does not exist. Main thread; never
// fails.
void present_main_window(const Shell& shell, const std::optional<std::string>& route);

// A second launch handed over to this one: the main window comes forward. Its arguments and working folder are not
// used, not even "--hidden".
void on_second_instance(const Shell& shell, std::span<const std::string> arguments,
                        const std::filesystem::path& working_folder);

// The window events the shell acts on; every other event is `other`.
enum class WindowEvent : std::uint8_t { close_requested, focus_gained, focus_lost, other };
enum class CloseDecision : std::uint8_t { allow, prevent };

// For every event of both windows, on the main thread. Closing the main window only hides it (the answer is
// `prevent`); the popover hides when it loses the focus. A window that gains or loses the focus hears of it on its own
// page: "window-focus" goes to that window alone, with true when it gained the focus and false when it lost it. Every
// other event, and closing the popover, passes.
CloseDecision handle_window_event(const Shell& shell, std::string_view label, WindowEvent event);

// For every event of the tray icon, on the main thread. Remembers the icon's rectangle; a left click's release
// toggles the popover (opening it beside the icon) unless the program hid it less than 250 ms before.
void handle_tray_icon_event(const Shell& shell, const TrayIconEvent& event);

}  // namespace varlo::core::shell
