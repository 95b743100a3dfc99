/*
 * Builds, writes and removes an XDG autostart desktop entry. `entry_text` first checks that the
 * program path is absolute and that the path and arguments are valid UTF-8. It then quotes each
 * Exec argument and applies string-value escapes on top. `enable` writes that text in one atomic
 * step, `disable` deletes the file and `is_enabled` checks whether it is there. `login_program`
 * chooses the executable to launch, and `autostart_entry_path` places the file under the
 * configuration home.
 */
#include "core/desktop/autostart.hpp"

#include <system_error>

#include "core/files.hpp"
#include "core/updater/updater.hpp"
#include "varlo_rpc/json/writer.hpp"

namespace varlo::core::desktop {

namespace fs = std::filesystem;
// Desktop entries are UTF-8; a value that is not cannot be written into one.
using varlo_rpc::json::is_valid_utf8;

namespace {

constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view ESCAPED_IN_QUOTES = "\"`$\\";

std::string double_percent(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The escapes every string value of a desktop entry takes.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  // An empty argument takes the quoted path and becomes `""`, so it still counts as an argument;
  // `50%` has no reserved character and comes out bare as `50%%`.
  if (!argument.empty() && argument.find_first_of(RESERVED) == std::string_view::npos) return double_percent(argument);
  std::string quoted = "\"";
  for (char c : argument) {
    // Only these four characters are escaped inside quotes, so `x$y` becomes `"x\$y"` while a
    // blank or `;` stays as it is.
    if (ESCAPED_IN_QUOTES.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return double_percent(quoted);
}

std::string exec_value(const fs::path& program, std::span<const std::string> arguments) {
  std::string command = quote_exec_argument(program.native());
  for (const auto& argument : arguments)
    command += ' ' + quote_exec_argument(argument);
  // String escapes come after quoting, so the backslash that quoting added is doubled in the file:
  // `x$y` → `"x\$y"` → `"x\\$y"`.
  return escape_string_value(command);
}

Autostart::Autostart(std::string app_name, fs::path entry, fs::path program, std::vector<std::string> arguments)
    : app_name_(std::move(app_name)),
      entry_(std::move(entry)),
      program_(std::move(program)),
      arguments_(std::move(arguments)) {}

std::expected<std::string, std::string> Autostart::entry_text() const {
  // A relative path would be resolved against whatever folder the session starts the entry in, so
  // it is refused before any text is built.
  if (!program_.is_absolute()) return std::unexpected("the program's path is not absolute");
  if (!is_valid_utf8(program_.native())) return std::unexpected("the program's path is not valid UTF-8");
  for (const auto& argument : arguments_)
    if (!is_valid_utf8(argument)) return std::unexpected("an argument is not valid UTF-8");
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         escape_string_value(app_name_) +
         "\n"
         "Exec=" +
         exec_value(program_, arguments_) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::expected<void, std::string> Autostart::enable() const {
  auto text = entry_text();
  if (!text) return std::unexpected(text.error());
  if (auto written = files::write_atomically(entry_, *text); !written)
    return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> Autostart::disable() const {
  std::error_code ec;
  // `remove` with an error code reports false and no error when the file is already gone, which
  // makes a missing entry a success.
  fs::remove(entry_, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

bool Autostart::is_enabled() const {
  std::error_code ec;
  // `symlink_status` does not follow links, so a dangling link still counts as an entry. A status
  // that cannot be read gives an unknown type, which `exists` treats as absent.
  return fs::exists(fs::symlink_status(entry_, ec));
}

fs::path login_program(const fs::path& executable) {
  // For a packaged copy the path goes through the root's `current` link and keeps the running
  // executable's file name. Any other executable is returned unchanged.
  if (auto copy = updater::packaged_copy_of(executable)) return copy->root / "current" / "bin" / executable.filename();
  return executable;
}

std::expected<fs::path, std::string> running_login_program() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return login_program(executable);
}

std::expected<fs::path, std::string> autostart_entry_path(std::string_view identifier) {
  auto base = files::config_home();
  // The error names both variables because `config_home` falls back from one to the other.
  if (!base) return std::unexpected(std::string("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set"));
  return *base / "autostart" / (std::string(identifier) + ".desktop");
}

}  // namespace varlo::core::desktop
