#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::core::desktop {

// One argument of a desktop entry's Exec command: bare when it holds no reserved character, otherwise in double
// quotes with `"`, `` ` ``, `$` and `\` escaped by a backslash; `%` doubled either way.
std::string quote_exec_argument(std::string_view argument);
// The Exec value as written in the file: the quoted program and arguments joined by blanks, with the escapes of a
// string value (backslash, line breaks, tab) applied on top.
std::string exec_value(const std::filesystem::path& program, std::span<const std::string> arguments);

// Starting the app at login, as an XDG autostart entry. The page turns it on and off; the program itself never
// does. Every call works on the file system at once (nothing is cached) and may run on any thread.
class Autostart {
 public:
  // `entry` is the .desktop file's path, `program` the executable it launches with `arguments`.
  Autostart(std::string app_name, std::filesystem::path entry, std::filesystem::path program,
            std::vector<std::string> arguments);

  // Writes the entry atomically (its folder created for the user alone). The error is the system's text.
  std::expected<void, std::string> enable() const;
  // Removes the entry; no entry is no error.
  std::expected<void, std::string> disable() const;
  // Whether the entry is there.
  bool is_enabled() const;

  // The entry's text.
  std::expected<std::string, std::string> entry_text() const;
  const std::filesystem::path& entry() const { return entry_; }

 private:
  std::string app_name_;
  std::filesystem::path entry_;
  std::filesystem::path program_;
  std::vector<std::string> arguments_;
};

// The program the login entry starts when `executable` runs. In a copy installed from the package it is the one the
// root's `current` link names (`<root>/current/bin/<name>`), so that login starts whatever version the last update put
// in place, also after the installer removed the running one; elsewhere it is `executable` itself. Reads the file
// system; any thread.
std::filesystem::path login_program(const std::filesystem::path& executable);
// `login_program` of this process's executable, as /proc/self/exe names it; the error is the system's text.
std::expected<std::filesystem::path, std::string> running_login_program();

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (or under ~/.config); the error when neither names a folder.
std::expected<std::filesystem::path, std::string> autostart_entry_path(std::string_view identifier);

}  // namespace varlo::core::desktop
