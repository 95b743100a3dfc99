#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/commands/command_handler.hpp"
#include "varlo_config/permission_table.hpp"

namespace varlo::core::desktop {
class Autostart;
}
namespace varlo::core::shell {
class Opener;
class Windows;
}  // namespace varlo::core::shell

// The window shell's own commands that the page calls by "plugin:" + facility + "|" + command: logging, the
// clipboard, the opener, page events, start at login, the open and save dialogs, writing the file the save dialog
// chose, and what a page may do to its own window. The permission gate has admitted each call before it gets here.
namespace varlo::core::bridge {

using Answer = std::function<void(commands::CommandAnswer)>;

// A size the page asks its window to take; logical pixels unless `physical`.
struct WindowSize {
  double width = 0;
  double height = 0;
  bool physical = false;
  bool operator==(const WindowSize&) const = default;
};

// One file-type choice of a dialog, for example {"PNG image", {"png"}}.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

struct OpenDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> default_path;
  bool directory = false;  // choose folders instead of files
  bool multiple = false;   // choose any number instead of one
  bool operator==(const OpenDialogOptions&) const = default;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> default_path;  // a file name alone suggests that name
  bool operator==(const SaveDialogOptions&) const = default;
};

// What the facility commands need of the desktop beyond the shell interfaces. Implemented by the GUI layer; called on
// the main thread only. `window` is the calling window's label.
class PlatformFacilities {
 public:
  virtual ~PlatformFacilities() = default;

  virtual void write_clipboard_text(std::string_view text) = 0;
  // Shows the dialog over the window and returns at once; `done` runs later on the main thread with the chosen
  // paths, none when the person cancelled.
  virtual void open_dialog(std::string_view window, OpenDialogOptions options,
                           std::function<void(std::vector<std::filesystem::path>)> done) = 0;
  virtual void save_dialog(std::string_view window, SaveDialogOptions options,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // The error is a text for the page.
  virtual std::expected<void, std::string> set_window_size(std::string_view window, WindowSize size) = 0;
  // Lets the window system move the window with the pointer, while the button that started the drag is held.
  virtual std::expected<void, std::string> start_dragging(std::string_view window) = 0;
  // Maximizes or restores a resizable window; a window of fixed size stays as it is.
  virtual void toggle_maximize(std::string_view window) = 0;
};

// One admitted facility call.
struct FacilityCall {
  std::string window;     // the calling window's label
  std::string command;    // the full name, "plugin:" + facility + "|" + command
  std::string args_json;  // the arguments object
  Answer answer;          // called exactly once
};

// The page's records land in the app's log under this target.
inline constexpr std::string_view PAGE_LOG_TARGET = "webview";

// The arguments object of one facility call, as the commands read it.
class FacilityArgs;

// Runs the facility commands. One object for the app, used on the main thread only: it keeps which file the save
// dialog chose last, the only file the page may write, and only once. The write opens the file without following a
// link or waiting on a pipe, writes only a regular file, and answers from the runtime when it is done.
class FacilityCommands {
 public:
  // `autostart` is null when starting at login is not available here; the references must outlive this object.
  // Files are written on `files` (the runtime), away from the thread that invokes. `native_events` are the wire names
  // of the events the app sends its pages itself: a page may not send them, so no page can pose as the native side to
  // another window (or to itself).
  FacilityCommands(const config::PermissionTable& table, shell::Windows& windows, shell::Opener& opener,
                   const desktop::Autostart* autostart, PlatformFacilities& platform,
                   boost::asio::any_io_executor files, std::vector<std::string> native_events);

  // Runs one command and answers it: at once, or for a dialog when the person has chosen. A name the shell does not
  // implement is answered "Command <name> not found"; unreadable arguments with a text naming the argument and the
  // kind of value expected, never the value.
  void invoke(FacilityCall call);

  // The full names of the commands implemented here, sorted.
  static std::vector<std::string_view> implemented();

 private:
  struct Row;
  static const Row ROWS[];

  // The JSON text of the result, or the failure text.
  using Outcome = std::expected<std::string, std::string>;
  // Each command's body: its outcome, or none when it answers later itself.
  std::optional<Outcome> log(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> write_text(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> open_url(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> emit_all(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> emit_to(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> autostart_enable(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> autostart_disable(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> autostart_is_enabled(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> open_dialog(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> save_dialog(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> write_file(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> set_size(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> start_dragging(FacilityCall& call, const FacilityArgs& args);
  std::optional<Outcome> toggle_maximize(FacilityCall& call, const FacilityArgs& args);
  // The event name of an emit, checked: readable, and none the app sends itself.
  std::expected<std::string, std::string> page_event_name(const FacilityArgs& args) const;

  const config::PermissionTable& table_;
  shell::Windows& windows_;
  shell::Opener& opener_;
  const desktop::Autostart* autostart_;
  PlatformFacilities& platform_;
  boost::asio::any_io_executor files_;
  std::vector<std::string> native_events_;
  // The path the save dialog answered last, until it is written once; none before any, and none again while a save
  // dialog is open or after one was cancelled.
  std::optional<std::filesystem::path> writable_file_;
};

// Whether a page event name is acceptable: one or more of the letters, digits and "-", "/", ":", "_".
bool is_event_name(std::string_view name);

}  // namespace varlo::core::bridge
