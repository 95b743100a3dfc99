/*
 * Keeps the app's windows by label and carries the shell's window actions and page events to them.
 * Actions are posted to the main thread and look the window up again when they run. Event queues
 * sit in a second, mutex-guarded map so any thread can emit; only the first event of a batch posts
 * a wake-up to its window.
 */
#include "qt/qt_windows.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "qt/main_thread.hpp"

namespace varlo::qt {

using namespace core::shell;

void QtWindows::add(std::unique_ptr<AppWindow> window) {
  std::string label = window->label();
  // The queue is handed to the window before either map holds it, so the window has it by the time
  // emitters can find it.
  auto queue = std::make_shared<core::bridge::PageEventQueue>(flow_);
  window->set_page_events(queue);
  {
    std::lock_guard lock(queues_mutex_);
    queues_.insert_or_assign(label, std::move(queue));
  }
  windows_.insert_or_assign(std::move(label), std::move(window));
}

void QtWindows::clear() {
  {
    std::lock_guard lock(queues_mutex_);
    queues_.clear();
  }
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
  // Falls back to the primary screen when no point is given or no screen lies under it; nullopt
  // only when there is no screen at all.
  QScreen* screen = near ? QGuiApplication::screenAt(QPoint(near->x, near->y)) : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  QRect area = screen->availableGeometry();
  return Rect{area.x(), area.y(), area.width(), area.height()};
}

void QtWindows::act(std::string_view label, std::function<void(AppWindow&)> action) {
  // The label is copied because the view may not outlive the posted call; a window removed
  // meanwhile makes the action a no-op.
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

void QtWindows::queue_event(const std::string& label, core::bridge::PageEventQueue& queue, std::string_view event,
                            std::string payload_json, const core::PageEventMerge& merge) {
  // add() reports whether this event starts a new batch, so a burst of events posts one
  // page_events_waiting.
  if (!queue.add(event, std::move(payload_json), merge)) return;
  act(label, [](AppWindow& window) { emit window.page_events_waiting(); });
}

void QtWindows::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  std::shared_ptr<core::bridge::PageEventQueue> queue;
  {
    std::lock_guard lock(queues_mutex_);
    if (auto it = queues_.find(label); it != queues_.end()) queue = it->second;
  }
  if (queue) queue_event(std::string(label), *queue, event, std::move(payload_json), {});
}

void QtWindows::emit_to_all(std::string_view event, std::string payload_json, core::PageEventMerge merge) {
  std::vector<std::pair<std::string, std::shared_ptr<core::bridge::PageEventQueue>>> queues;
  {
    std::lock_guard lock(queues_mutex_);
    queues.assign(queues_.begin(), queues_.end());
  }
  for (std::size_t i = 0; i < queues.size(); ++i) {
    auto& [label, queue] = queues[i];
    // The payload is copied for every window but the last, which takes it by move: with three
    // windows, two copies and one move.
    queue_event(label, *queue, event, i + 1 == queues.size() ? std::move(payload_json) : payload_json, merge);
  }
}

}  // namespace varlo::qt
