#include "varlo_rpc/client/endpoint.hpp"

#include <pwd.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "socket_path.hpp"
#include "varlo_rpc/json/writer.hpp"

namespace varlo_rpc {
namespace {

// An environment variable that is present and not empty.
std::optional<std::string_view> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string_view(value);
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::filesystem::path temp_dir() {
  if (auto tmp = env_text("TMPDIR")) return *tmp;
  return "/tmp";
}

}  // namespace

namespace detail {

std::error_code check_socket_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return std::make_error_code(std::errc::filename_too_long);
  return {};
}

}  // namespace detail

std::filesystem::path home_dir() {
  // Taken as raw bytes, unchecked: the daemon reads the same variable the same way.
  if (auto home = env_text("VARLO_HOME")) return *home;
  return local_data_path("varlo");
}

std::filesystem::path local_data_path(std::string_view name) {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored, as every XDG reader does.
  if (auto data = env_text("XDG_DATA_HOME"); data && data->front() == '/') return std::filesystem::path(*data) / name;
  if (auto home = env_text("HOME")) return std::filesystem::path(*home) / ".local" / "share" / name;
  return temp_dir() / name;
}

std::string alphanumeric_only(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (is_ascii_alphanumeric(c)) kept += c;
  return kept;
}

std::string socket_user(const char* username, const std::optional<std::string>& login) {
  if (username != nullptr && *username != '\0' && json::is_valid_utf8(username)) return username;
  if (login && !login->empty()) return *login;
  return "user";
}

std::optional<std::string> login_name() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int failed = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (failed == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (failed != 0 || found == nullptr || found->pw_name == nullptr) return std::nullopt;
    return std::string(found->pw_name);
  }
}

std::string socket_name() {
  std::string user = socket_user(std::getenv("USERNAME"), login_name());
  auto home = env_text("VARLO_HOME");
  if (!home) return "varlo-" + user + ".sock";
  // Bytes that are not valid UTF-8 are never ASCII letters or digits, so filtering the raw bytes drops them exactly
  // as decoding with replacement characters first would.
  std::string kept = alphanumeric_only(*home);
  std::string_view tail(kept);
  if (tail.size() > SOCKET_TAIL_LEN) tail.remove_prefix(tail.size() - SOCKET_TAIL_LEN);
  return "varlo-" + user + "-" + std::string(tail) + ".sock";
}

std::expected<std::filesystem::path, std::error_code> local_socket_name(std::string_view name) {
  std::filesystem::path dir;
  // The daemon chooses the same folder; a relative XDG_RUNTIME_DIR is invalid by the base-directory rules and ignored.
  if (auto runtime = env_text("XDG_RUNTIME_DIR"); runtime && runtime->front() == '/')
    dir = *runtime;
  else
    dir = home_dir();
  auto path = dir / name;
  // The folder comes from the environment and may make the path too long for a socket address.
  if (auto bad = detail::check_socket_path(path.native())) return std::unexpected(bad);
  return path;
}

}  // namespace varlo_rpc
