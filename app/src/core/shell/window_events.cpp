/*
 * Moves the popover and the main window in response to tray, window and second-launch events.
 * Every hide the program makes goes through stamp_and_hide_popover, which records the time in
 * popover_guard. A left release that the guard blocks is then ignored, so a tray click that first
 * took the focus from the popover (and so hid it) does not reopen it at once. tray_anchor keeps
 * the last known icon rectangle, which place_popover uses to put the popover beside the icon.
 */
#include "core/shell/window_events.hpp"

#include "core/shell/page_events.hpp"
#include "core/shell/shell.hpp"
#include "core/shell/typed_events.hpp"

namespace varlo::core::shell {

namespace {

// The program hides a visible popover: stamp first, so the tray click that follows the hide is recognised.
void stamp_and_hide_popover(const Shell& shell) {
  // The focus-lost hide and the tray click that caused it arrive one after the other, so the stamp
  // must already be set when the click is handled.
  shell.popover_guard.stamp(shell.clock.now());
  hide_popover(shell);
}

void place_popover(const Shell& shell) {
  auto size = shell.windows.outer_size(POPOVER_WINDOW);
  auto icon = shell.tray_anchor.last();
  // The remembered icon's centre chooses the screen; with no icon remembered, work_area falls back
  // to the primary screen.
  auto area = shell.windows.work_area(icon ? std::optional(icon->centre()) : std::nullopt);
  // Without a window size or any screen at all, the popover stays where it was.
  if (!size || !area) return;
  shell.windows.move_to(POPOVER_WINDOW, popover_position(icon, *size, *area));
}

}  // namespace

bool is_popover_visible(const Shell& shell) {
  return shell.windows.is_visible(POPOVER_WINDOW);
}

void hide_popover(const Shell& shell) {
  if (shell.windows.exists(POPOVER_WINDOW)) shell.windows.hide(POPOVER_WINDOW);
}

void show_popover(const Shell& shell) {
  if (!shell.windows.exists(POPOVER_WINDOW)) return;
  shell.windows.show(POPOVER_WINDOW);
  shell.windows.focus(POPOVER_WINDOW);
}

void present_main_window(const Shell& shell, const std::optional<std::string>& route) {
  if (shell.windows.exists(MAIN_WINDOW)) {
    shell.windows.unminimize(MAIN_WINDOW);
    shell.windows.show(MAIN_WINDOW);
    shell.windows.focus(MAIN_WINDOW);
  }
  if (is_popover_visible(shell)) stamp_and_hide_popover(shell);
  if (route) shell::emit(shell, Navigate{*route});
}

void on_second_instance(const Shell& shell, std::span<const std::string>, const std::filesystem::path&) {
  present_main_window(shell, std::nullopt);
}

CloseDecision handle_window_event(const Shell& shell, std::string_view label, WindowEvent event) {
  // The close is refused and the window is hidden instead, so the process keeps running and the
  // window can come back from the tray.
  if (event == WindowEvent::close_requested && label == MAIN_WINDOW) {
    shell.windows.hide(MAIN_WINDOW);
    return CloseDecision::prevent;
  }
  if (event == WindowEvent::focus_gained || event == WindowEvent::focus_lost)
    shell.windows.emit_to(label, WINDOW_FOCUS_EVENT, event == WindowEvent::focus_gained ? "true" : "false");
  // The visibility check means a stamp only marks a real hide, not a focus loss of a popover that
  // was already hidden.
  if (event == WindowEvent::focus_lost && label == POPOVER_WINDOW && is_popover_visible(shell))
    stamp_and_hide_popover(shell);
  return CloseDecision::allow;
}

void handle_tray_icon_event(const Shell& shell, const TrayIconEvent& event) {
  // Without the icon's rectangle, the point the host says was clicked stands for the icon; the popover then opens
  // beside it rather than in a corner of the screen.
  if (event.icon_rect)
    shell.tray_anchor.remember(*event.icon_rect);
  else if (event.pointer)
    shell.tray_anchor.remember(Rect{event.pointer->x, event.pointer->y, 1, 1});
  bool left_release = event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
                      event.state == TrayIconEvent::ButtonState::up;
  // The anchor above is remembered for every kind of event, before this filter drops all but a
  // left release.
  if (!left_release || shell.popover_guard.blocks(shell.clock.now())) return;
  if (is_popover_visible(shell)) {
    stamp_and_hide_popover(shell);
    return;
  }
  // Placed before it is shown, so it never appears at its old spot first.
  if (shell.windows.exists(POPOVER_WINDOW)) place_popover(shell);
  show_popover(shell);
}

}  // namespace varlo::core::shell
