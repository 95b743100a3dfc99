#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/bridge/page_event_queue.hpp"
#include "core/shell/page_flow.hpp"
#include "core/shell/windows.hpp"
#include "qt/app_window.hpp"

namespace varlo::qt {

// The shell's windows over the app's AppWindow widgets. Actions are carried to the main thread in call order;
// questions are answered on the main thread, where they are asked. Page events wait in each window's queue, from any
// thread, and the main thread hands them to the page in batches.
class QtWindows final : public core::shell::Windows {
 public:
  // `flow` is what the windows' event queues share; it outlives the windows.
  explicit QtWindows(core::shell::PageFlow& flow) : flow_(flow) {}

  // Takes the window and gives it its event queue; main thread, before the event loop runs.
  void add(std::unique_ptr<AppWindow> window);
  // Destroys every window; main thread.
  void clear();
  // The window with this label, or nullptr. Main thread.
  AppWindow* find(std::string_view label) const;
  std::vector<AppWindow*> all() const;

  bool exists(std::string_view label) const override;
  bool is_visible(std::string_view label) const override;
  std::optional<core::shell::Size> outer_size(std::string_view label) const override;
  std::optional<core::shell::Rect> work_area(std::optional<core::shell::Point> near) const override;

  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void focus(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void move_to(std::string_view label, core::shell::Point position) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  void emit_to_all(std::string_view event, std::string payload_json, core::PageEventMerge merge) override;

 private:
  // Runs `action` on the window `label` on the main thread, when it exists by then.
  void act(std::string_view label, std::function<void(AppWindow&)> action);

  // Adds the event to the queue of the window `label`; the first one of a batch tells the window, on the main thread.
  void queue_event(const std::string& label, core::bridge::PageEventQueue& queue, std::string_view event,
                   std::string payload_json, const core::PageEventMerge& merge);

  core::shell::PageFlow& flow_;
  std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows_;
  // The windows' event queues by label, also for emitters on other threads.
  std::mutex queues_mutex_;
  std::map<std::string, std::shared_ptr<core::bridge::PageEventQueue>, std::less<>> queues_;
};

}  // namespace varlo::qt
