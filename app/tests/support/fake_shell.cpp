/*
 * Backs the recording fakes of the shell interfaces: each action appends a line to one Trace,
 * while questions are answered from state the test sets up. A mutex in Trace and in each fake that
 * holds state lets calls come from several threads. FakeShell ties the fakes to one trace, and
 * create_tray_icon and mount_page_events bring it to the state start-up would leave. The clock
 * moves only when the test moves it.
 */
#include "support/fake_shell.hpp"

#include <functional>
#include <utility>

#include "core/registry/app_interface.hpp"
#include "core/shell/typed_events.hpp"

namespace varlo::core::testing {

using namespace shell;

void Trace::record(std::string entry) {
  // Every fake appends through here, so the lock keeps the entries in one order across threads.
  // entries() returns a copy taken under the same lock.
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> Trace::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void Trace::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

// Gives "?" for any value that no case matches.
std::string_view status_name(TrayStatus status) {
  switch (status) {
    case TrayStatus::NothingRunning:
      return "NothingRunning";
    case TrayStatus::Running:
      return "Running";
    case TrayStatus::NeedsAttention:
      return "NeedsAttention";
    case TrayStatus::NotRunning:
      return "NotRunning";
  }
  return "?";
}

// A menu of an item "open", a separator and an item "quit" gives "open,-,quit". An empty menu
// gives an empty string.
std::string menu_ids(const TrayMenu& menu) {
  std::string ids;
  for (const auto& entry : menu) {
    if (!ids.empty()) ids += ',';
    if (auto* item = std::get_if<TrayMenuItem>(&entry))
      ids += item->id;
    else
      ids += '-';
  }
  return ids;
}

// ---- tray -------------------------------------------------------------------------------------------------------

std::expected<void, std::string> FakeTray::create(TrayIconSetup setup) {
  // The call is traced even when it fails. A failing create keeps no setup, so exists stays false
  // and choose and send do nothing.
  std::lock_guard lock(mutex_);
  trace_.record("tray.create " + setup.id);
  if (create_error_) return std::unexpected(*create_error_);
  // Copied before the setup is moved from, so menu() answers the creation menu until set_menu
  // replaces it.
  menu_ = setup.menu;
  setup_ = std::move(setup);
  return {};
}

bool FakeTray::exists() const {
  std::lock_guard lock(mutex_);
  return setup_.has_value();
}

void FakeTray::set_picture(TrayStatus status) {
  // Picture, tooltip and visibility are only traced, not stored.
  trace_.record("tray.set_picture " + std::string(status_name(status)));
}

void FakeTray::set_tooltip(std::string_view tooltip) {
  trace_.record("tray.set_tooltip " + std::string(tooltip));
}

void FakeTray::set_menu(TrayMenu menu) {
  std::lock_guard lock(mutex_);
  trace_.record("tray.set_menu " + menu_ids(menu));
  menu_ = std::move(menu);
}

void FakeTray::set_visible(bool visible) {
  trace_.record(visible ? "tray.set_visible true" : "tray.set_visible false");
}

void FakeTray::fail_create_with(std::string error) {
  std::lock_guard lock(mutex_);
  create_error_ = std::move(error);
}

std::optional<TrayIconSetup> FakeTray::setup() const {
  std::lock_guard lock(mutex_);
  return setup_;
}

TrayMenu FakeTray::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

void FakeTray::choose(std::string_view item_id) const {
  // setup() returns a copy and releases the lock, so the handler runs unlocked and may call back
  // into the tray, as set_menu does, without blocking on the non-recursive mutex.
  auto created = setup();
  if (created && created->on_menu_item) created->on_menu_item(item_id);
}

void FakeTray::send(const TrayIconEvent& event) const {
  auto created = setup();
  if (created && created->on_icon_event) created->on_icon_event(event);
}

// ---- windows ----------------------------------------------------------------------------------------------------

bool FakeWindows::exists(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

bool FakeWindows::is_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  // An unknown label reads as hidden.
  return it != windows_.end() && it->second.visible;
}

std::optional<Size> FakeWindows::outer_size(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.size;
}

std::optional<Rect> FakeWindows::work_area(std::optional<Point> near) const {
  std::lock_guard lock(mutex_);
  // Remembers the point asked about for last_work_area_question; the field is mutable because this
  // is a const question.
  last_near_ = near;
  return work_area_;
}

void FakeWindows::act(std::string_view action, std::string_view label, bool visible_after) {
  std::lock_guard lock(mutex_);
  trace_.record("windows." + std::string(action) + ' ' + std::string(label));
  // Unknown labels are traced but change nothing.
  if (auto it = windows_.find(label); it != windows_.end()) it->second.visible = visible_after;
}

void FakeWindows::show(std::string_view label) {
  act("show", label, true);
}
void FakeWindows::hide(std::string_view label) {
  act("hide", label, false);
}
void FakeWindows::focus(std::string_view label) {
  // Focus and unminimize keep the current visibility. is_visible takes and drops the lock before
  // act takes it again.
  act("focus", label, is_visible(label));
}
void FakeWindows::unminimize(std::string_view label) {
  act("unminimize", label, is_visible(label));
}

void FakeWindows::move_to(std::string_view label, Point position) {
  // The position is only traced; the stored size and visibility are unchanged.
  trace_.record("windows.move_to " + std::string(label) + ' ' + std::to_string(position.x) + ',' +
                std::to_string(position.y));
}

void FakeWindows::emit_to(std::string_view label, std::string_view event, std::string payload_json) {
  trace_.record("windows.emit_to " + std::string(label) + ' ' + std::string(event) + ' ' + payload_json);
}

void FakeWindows::emit_to_all(std::string_view event, std::string payload_json, PageEventMerge) {
  trace_.record("windows.emit_to_all " + std::string(event) + ' ' + payload_json);
}

void FakeWindows::add(std::string_view label, bool visible, Size size) {
  std::lock_guard lock(mutex_);
  // Adding a label that already exists replaces its visibility and size.
  windows_.insert_or_assign(std::string(label), Window{visible, size});
}

void FakeWindows::set_work_area(std::optional<Rect> area) {
  std::lock_guard lock(mutex_);
  work_area_ = area;
}

std::optional<Point> FakeWindows::last_work_area_question() const {
  std::lock_guard lock(mutex_);
  return last_near_;
}

// ---- notifier, opener, app control ------------------------------------------------------------------------------

void FakeNotifier::notify(Notification notification) {
  // The replace key only when there is one, so a notification that stands alone reads as before.
  std::string entry = "notify " + notification.title + " | " + notification.body;
  // Title "A", body "B", key "k" and log_failure false give "notify A | B [k] (quiet)".
  if (notification.replace_key) entry += " [" + *notification.replace_key + "]";
  if (!notification.log_failure) entry += " (quiet)";
  trace_.record(std::move(entry));
}

std::expected<void, std::string> FakeOpener::open_url(std::string_view url) {
  // Traced before the error check, so a failing open still appears in the trace.
  trace_.record("opener.open_url " + std::string(url));
  std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  return {};
}

std::expected<void, std::string> FakeOpener::open_path(const std::filesystem::path& path) {
  trace_.record("opener.open_path " + path.string());
  std::lock_guard lock(mutex_);
  if (error_) return std::unexpected(*error_);
  return {};
}

void FakeOpener::fail_with(std::string error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

void FakeAppControl::exit(int code) {
  // Only traced; the test process keeps running.
  trace_.record("app.exit " + std::to_string(code));
}
void FakeAppControl::restart() {
  trace_.record("app.restart");
}

// ---- the whole shell --------------------------------------------------------------------------------------------

void FakeShell::mount_page_events() {
  registry::InterfaceBuilder interface;
  // If the declarations cannot be collected, no events are declared, but the typed events are
  // still mounted.
  auto declarations = registry::collect_events(registry::app_event_declarations());
  if (declarations) interface.events(*declarations);
  registry::mount_typed_events(interface, state);
}

void FakeShell::create_tray_icon() {
  TrayIconSetup setup;
  setup.id = TRAY_ID;
  // The result is ignored, so after fail_create_with the shell simply has no icon. Clearing the
  // trace afterwards lets tests assert only what follows start-up.
  static_cast<void>(tray.create(std::move(setup)));
  trace.clear();
}

// ---- clock ------------------------------------------------------------------------------------------------------

Clock::time_point FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  now_ += by;
}

void FakeClock::set(time_point to) {
  std::lock_guard lock(mutex_);
  now_ = to;
}

}  // namespace varlo::core::testing
