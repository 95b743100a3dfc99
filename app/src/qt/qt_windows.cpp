#include "qt/qt_windows.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "qt/main_thread.hpp"

namespace varlo::qt {

using namespace core::shell;

void QtWindows::add(std::unique_ptr<AppWindow> window) {
  std::string label = window->label();
  windows_.insert_or_assign(std::move(label), std::move(window));
}

void QtWindows::clear() {
  windows_.clear();
}

AppWindow* QtWindows::find(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<AppWindow*> QtWindows::all() const {
  std::vector<AppWindow*> windows;
  for (const auto& [label, window] : windows_)
    windows.push_back(window.get());
  return windows;
}

bool QtWindows::exists(std::string_view label) const {
  return find(label) != nullptr;
}

bool QtWindows::is_visible(std::string_view label) const {
  auto* window = find(label);
  return window && window->isVisible();
}

std::optional<Size> QtWindows::outer_size(std::string_view label) const {
  auto* window = find(label);
  if (!window) return std::nullopt;
  QSize size = window->frameGeometry().size();
  return Size{size.width(), size.height()};
}

std::optional<Rect> QtWindows::work_area(std::optional<Point> near) const {
  QScreen* screen = near ? QGuiApplication::screenAt(QPoint(near->x, near->y)) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  QRect area = screen->availableGeometry();
  return Rect{area.x(), area.y(), area.width(), area.height()};
}

void QtWindows::act(std::string_view label, std::function<void(AppWindow&)> action) {
  post_to_main([this, label = std::string(label), action = std::move(action)] {
    if (auto* window = find(label)) action(*window);
  });
}

void QtWindows::show(std::string_view label) {
  act(label, [](AppWindow& window) { window.show(); });
}

void QtWindows::hide(std::string_view label) {
  act(label, [](AppWindow& window) { window.hide(); });
}

void QtWindows::focus(std::string_view label) {
  act(label, [](AppWindow& window) {
    window.raise();
    window.activateWindow();
  });
}

void QtWindows::unminimize(std::string_view label) {
  act(label, [](AppWindow& window) { window.setWindowState(window.windowState() & ~Qt::WindowMinimized); });
}

void QtWindows::move_to(std::string_view label, Point position) {
  act(label, [position](AppWindow& window) { window.move(position.x, position.y); });
}

void QtWindows::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  act(label, [event = to_qstring(event), payload = QString::fromStdString(payload_json)](AppWindow& window) {
    emit window.page_event(event, payload);
  });
}

void QtWindows::emit_to_all(std::string_view event, std::string payload_json) {
  post_to_main([this, event = to_qstring(event), payload = QString::fromStdString(payload_json)] {
    for (const auto& [label, window] : windows_)
      emit window->page_event(event, payload);
  });
}

}  // namespace varlo::qt
