#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/shell.hpp"

// Recording fakes of the shell interfaces. Every action is written to one shared trace, in call order, as a line
// such as "windows.show main" or "tray.set_picture NeedsAttention", so a test asserts the whole sequence at once.
// Questions (exists, is_visible, sizes) are answered from state the test sets up and are not recorded.
namespace varlo::core::testing {

class Trace {
 public:
  void record(std::string entry);
  std::vector<std::string> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

std::string_view status_name(shell::TrayStatus status);
// A menu as its item ids top to bottom, "-" for a separator: "open,-,quit".
std::string menu_ids(const shell::TrayMenu& menu);

class FakeTray final : public shell::Tray {
 public:
  explicit FakeTray(Trace& trace) : trace_(trace) {}

  std::expected<void, std::string> create(shell::TrayIconSetup setup) override;
  bool exists() const override;
  void set_picture(shell::TrayStatus status) override;
  void set_tooltip(std::string_view tooltip) override;
  void set_menu(shell::TrayMenu menu) override;
  void set_visible(bool visible) override;

  // Makes `create` fail with this text.
  void fail_create_with(std::string error);
  // What the icon was created with, handlers included; none before.
  std::optional<shell::TrayIconSetup> setup() const;
  // The menu last given, by creation or by set_menu.
  shell::TrayMenu menu() const;

  // The person chooses a menu item or acts on the icon: calls the handler given at creation.
  void choose(std::string_view item_id) const;
  void send(const shell::TrayIconEvent& event) const;

 private:
  Trace& trace_;
  mutable std::mutex mutex_;
  std::optional<std::string> create_error_;
  std::optional<shell::TrayIconSetup> setup_;
  shell::TrayMenu menu_;
};

class FakeWindows final : public shell::Windows {
 public:
  explicit FakeWindows(Trace& trace) : trace_(trace) {}

  bool exists(std::string_view label) const override;
  bool is_visible(std::string_view label) const override;
  std::optional<shell::Size> outer_size(std::string_view label) const override;
  std::optional<shell::Rect> work_area(std::optional<shell::Point> near) const override;

  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void focus(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void move_to(std::string_view label, shell::Point position) override;
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override;
  void emit_to_all(std::string_view event, std::string payload_json, PageEventMerge merge) override;

  // Creates a window; showing and hiding it changes its visibility.
  void add(std::string_view label, bool visible, shell::Size size = {});
  // The screen's work area; none by default.
  void set_work_area(std::optional<shell::Rect> area);
  // The point the last work-area question was about.
  std::optional<shell::Point> last_work_area_question() const;

 private:
  struct Window {
    bool visible = false;
    shell::Size size;
  };
  void act(std::string_view action, std::string_view label, bool visible_after);

  Trace& trace_;
  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
  std::optional<shell::Rect> work_area_;
  mutable std::optional<shell::Point> last_near_;
};

class FakeNotifier final : public shell::Notifier {
 public:
  explicit FakeNotifier(Trace& trace) : trace_(trace) {}
  void notify(shell::Notification notification) override;

 private:
  Trace& trace_;
};

class FakeOpener final : public shell::Opener {
 public:
  explicit FakeOpener(Trace& trace) : trace_(trace) {}
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  // Makes every later open fail with this text.
  void fail_with(std::string error);

 private:
  Trace& trace_;
  std::mutex mutex_;
  std::optional<std::string> error_;
};

class FakeAppControl final : public shell::AppControl {
 public:
  explicit FakeAppControl(Trace& trace) : trace_(trace) {}
  void exit(int code) override;
  void restart() override;

 private:
  Trace& trace_;
};

// A monotonic clock the test moves by hand. It starts well after its epoch, like a machine that has been up a while.
class FakeClock final : public shell::Clock {
 public:
  time_point now() const override;
  void advance(std::chrono::milliseconds by);
  // Sets the reading, backwards included, to test what a misbehaving clock does.
  void set(time_point to);

 private:
  mutable std::mutex mutex_;
  time_point now_ = time_point(std::chrono::hours(100));
};

// All fakes over one trace, with the popover's guard and tray anchor of their own.
class FakeShell {
 public:
  Trace trace;
  FakeTray tray{trace};
  FakeWindows windows{trace};
  FakeNotifier notifier{trace};
  FakeOpener opener{trace};
  FakeAppControl app{trace};
  FakeClock clock;
  shell::PopoverGuard popover_guard;
  shell::TrayAnchor tray_anchor;
  // The shell's state manager; the fake application builder hands out this one too.
  shell::StateManager state;
  shell::PageFlow page_flow{clock};

  shell::Shell shell() {
    return {tray, windows, notifier, opener, app, clock, popover_guard, tray_anchor, state, page_flow};
  }
  // Creates the tray icon as start-up would, then starts the trace afresh.
  void create_tray_icon();
  // Mounts the app's page events in `state` as the setup hook does, so emitters can send them.
  void mount_page_events();
};

}  // namespace varlo::core::testing
