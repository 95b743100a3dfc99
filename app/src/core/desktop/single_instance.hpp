#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varlo_rpc/json/codec.hpp"

// One running instance per user: the first launch holds a lock and listens on a local socket, both in a runtime
// folder only the user can enter; a later launch finds the lock held and hands its arguments over the socket.
namespace varlo::core::desktop {

namespace json = varlo_rpc::json;

inline constexpr std::string_view INSTANCE_LOCK_FILE = "instance.lock";
inline constexpr std::string_view INSTANCE_SOCKET_FILE = "instance.sock";
// A hand-over larger than this is not from the app and is dropped.
inline constexpr std::size_t HANDOVER_LIMIT = 64 * 1024;
// How long a second launch keeps trying to reach a running instance that is still starting.
inline constexpr std::chrono::seconds HANDOVER_TIMEOUT{10};

// $XDG_RUNTIME_DIR/<identifier> when the runtime folder is what the XDG rules require (absolute, this user's, mode
// 0700), else <XDG state folder>/<identifier>; created with mode 0700. The error when it cannot be created or is not a
// real folder of this user (a link, another owner); a folder of this user with a wider mode is narrowed to 0700.
std::expected<std::filesystem::path, std::string> instance_folder(std::string_view identifier);

// An exclusive lock on a file, held until destroyed (or the process ends, a crash included).
class InstanceLock {
 public:
  // The lock, or none when another holder has it; the error when the file cannot be opened.
  static std::expected<std::optional<InstanceLock>, std::string> try_acquire(const std::filesystem::path& file);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What a second launch sends: its arguments and its working folder.
struct Handover {
  std::vector<std::string> args;
  std::filesystem::path cwd;
  bool operator==(const Handover&) const = default;
};

constexpr auto record_decl(std::type_identity<Handover>) {
  return json::record<Handover>("Handover", "varlo_desktop_lib::shell", " A later launch's arguments.")
      .with(json::required_field("args", &Handover::args), json::required_field("cwd", &Handover::cwd));
}

// One line: the hand-over's compact JSON and a line break. Arguments that are not text are sent as none.
std::string handover_line(const Handover& handover);
// Reads one line as handover_line wrote it (without its line break).
std::optional<Handover> parse_handover(std::string_view line);

// Collects one hand-over line from the bytes of a later launch's connection, in whatever pieces they come. A line
// longer than HANDOVER_LIMIT is refused without being kept whole; anything after the line is ignored.
class HandoverReader {
 public:
  enum class Status : std::uint8_t { incomplete, complete, too_large };

  // Takes the next bytes. Once the reader is complete or too large, it keeps that status and ignores what follows.
  Status feed(std::string_view bytes);
  Status status() const { return status_; }
  // Once complete: the hand-over, or none when the line was not one.
  const std::optional<Handover>& handover() const { return handover_; }

 private:
  std::string line_;
  Status status_ = Status::incomplete;
  std::optional<Handover> handover_;
};

// Whether the peer of the connected local socket `fd` runs as this process's user.
bool peer_is_same_user(int fd);

}  // namespace varlo::core::desktop
