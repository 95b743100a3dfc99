#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Where the daemon lives: its home folder and the Unix socket on which it accepts connections. Every function reads
// the environment afresh (nothing is cached) and may be called from any thread.
namespace varlo_rpc {

// The tail of the socket name keeps at most this many of the last ASCII letters and digits of VARLO_HOME.
inline constexpr std::size_t SOCKET_TAIL_LEN = 48;

// The daemon's home folder: VARLO_HOME unchanged when it is set and not empty, else `local_data_path("varlo")`.
std::filesystem::path home_dir();

// The user's local application-data folder ($XDG_DATA_HOME, else ~/.local/share) joined with `name`; the temporary
// folder ($TMPDIR, else /tmp) joined with `name` when neither can be found.
std::filesystem::path local_data_path(std::string_view name);

// The characters of `text` that are ASCII letters or digits, in their order.
std::string alphanumeric_only(std::string_view text);

// The endpoint name: "varlo-" + user + ".sock", or "varlo-" + user + "-" + tail + ".sock" when VARLO_HOME is set and
// not empty. The user is `socket_user(getenv("USERNAME"), login_name())`.
std::string socket_name();

// The user part of the endpoint name: `username` (the USERNAME variable) when it is set, not empty and valid UTF-8,
// else the login name when there is one (not empty), else "user". USERNAME is a Windows variable, usually unset here.
std::string socket_user(const char* username, const std::optional<std::string>& login);

// This process's login name from the password database (by its effective user id), when there is an entry.
std::optional<std::string> login_name();

// The socket file for an endpoint name: in $XDG_RUNTIME_DIR when it is absolute, else in the daemon's home folder.
// Fails with `invalid_argument` for a name holding a NUL and with `filename_too_long` for a path that does not fit a
// socket address; the caller reports either like a failure to connect.
std::expected<std::filesystem::path, std::error_code> local_socket_name(std::string_view name);

}  // namespace varlo_rpc
