/*
 * Remembers each window's position, size and state across runs in one file, skipping excluded
 * labels. The constructor reads the file once, restore() applies the saved entry to a window and
 * save() writes the current state of the given windows and makes it the remembered one.
 */
#include "qt/window_state_keeper.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include "core/log.hpp"
#include "qt/app_window.hpp"

namespace varlo::qt {

using core::shell::SavedWindow;

namespace {

bool on_some_screen(const QRect& frame) {
  const auto screens = QGuiApplication::screens();
  // A frame that touches any screen's geometry counts, even partly.
  return std::ranges::any_of(screens, [&](QScreen* screen) { return screen->geometry().intersects(frame); });
}

}  // namespace

WindowStateKeeper::WindowStateKeeper(std::filesystem::path file, std::vector<std::string> excluded)
    : file_(std::move(file)), excluded_(std::move(excluded)) {
  auto read = core::shell::load_window_state(file_, excluded_);
  saved_ = std::move(read.windows);
  damaged_ = read.damaged;
  if (damaged_) core::log::shell()->warn("ignored the damaged window state in {}", file_.string());
}

void WindowStateKeeper::restore(AppWindow& window) const {
  if (std::ranges::find(excluded_, window.label()) != excluded_.end()) return;
  auto it = saved_.find(window.label());
  if (it == saved_.end()) return;
  const SavedWindow& saved = it->second;
  window.resize(static_cast<int>(saved.width), static_cast<int>(saved.height));
  // Off every screen, e.g. saved at x 3000 with one 1920 px wide screen, the size is kept but the
  // position is left to the system.
  if (on_some_screen(QRect(saved.x, saved.y, static_cast<int>(saved.width), static_cast<int>(saved.height))))
    window.move(saved.x, saved.y);
  // Frameless is only switched on here, never off.
  if (!saved.decorated) window.setWindowFlag(Qt::FramelessWindowHint, true);
  Qt::WindowStates states = window.windowState();
  states.setFlag(Qt::WindowMaximized, saved.maximized);
  states.setFlag(Qt::WindowFullScreen, saved.fullscreen);
  // On a hidden window this only decides how it shows later.
  window.setWindowState(states);
}

void WindowStateKeeper::save(const std::vector<AppWindow*>& windows) {
  core::shell::SavedWindows current;
  for (AppWindow* window : windows) {
    if (std::ranges::find(excluded_, window->label()) != excluded_.end()) continue;
    const Qt::WindowStates states = window->windowState();
    const bool maximized = states.testFlag(Qt::WindowMaximized);
    const bool fullscreen = states.testFlag(Qt::WindowFullScreen);
    // A maximized or full-screen window stores its normal geometry, so it comes back at its former
    // size when unmaximized.
    const QRect normal = maximized || fullscreen ? window->normalGeometry() : window->geometry();
    const QPoint corner = maximized || fullscreen ? normal.topLeft() : window->pos();
    current.insert_or_assign(window->label(),
                             SavedWindow{corner.x(), corner.y(), static_cast<std::uint32_t>(normal.width()),
                                         static_cast<std::uint32_t>(normal.height()), maximized, fullscreen,
                                         !window->windowFlags().testFlag(Qt::FramelessWindowHint)});
  }
  // A failed write only warns; the state just gathered still becomes the remembered one.
  if (auto saved = core::shell::save_window_state(file_, current); !saved)
    core::log::shell()->warn("could not save the window state: {}", saved.error());
  saved_ = std::move(current);
  damaged_ = false;
}

}  // namespace varlo::qt
