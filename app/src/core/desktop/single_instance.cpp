/*
 * Provides one app instance per user. It picks a private per-user folder, takes an exclusive
 * non-blocking `flock` on a lock file inside it, and handles the one-line JSON hand-over that a
 * later launch sends. `HandoverReader` puts that line together from pieces of any size, cuts it
 * off at `HANDOVER_LIMIT`, and stops once it has a result. `peer_is_same_user` checks who is on
 * the other end of the socket.
 */
#include "core/desktop/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/files.hpp"

namespace varlo::core::desktop {

namespace fs = std::filesystem;

namespace {

std::string system_text() {
  return std::strerror(errno);
}

}  // namespace

std::expected<fs::path, std::string> instance_folder(std::string_view identifier) {
  fs::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The runtime folder is used only when it is set, not empty, and passes the private-folder
  // check; otherwise the state folder is used.
  if (runtime && *runtime && files::is_private_runtime_folder(runtime)) {
    folder = fs::path(runtime) / identifier;
  } else {
    // Not the temporary folder: another user could take a predictable name there first.
    auto state = files::state_home();
    if (!state) return std::unexpected("no runtime folder and no home folder for the single-instance check");
    folder = *state / identifier;
  }
  if (auto created = files::create_private_folders(folder); !created)
    return std::unexpected("could not create " + folder.string() + ": " + created.error().message());
  struct stat info {};
  // `lstat` does not follow links, so a link placed at the folder's path fails the folder check
  // instead of leading somewhere else.
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(folder.string() + ": " + system_text());
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (info.st_uid != ::getuid()) return std::unexpected(folder.string() + " belongs to another user");
  // The mode is changed only when it differs; for example, this user's folder at 0755 is narrowed
  // to 0700.
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected("could not restrict " + folder.string() + ": " + system_text());
  return folder;
}

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::try_acquire(const fs::path& file) {
  // `O_NOFOLLOW` refuses a link at the lock path. `O_CLOEXEC` keeps the descriptor, and with it
  // the lock, out of programs this process starts.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("could not open " + file.string() + ": " + system_text());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // `errno` is saved before `close`, which could overwrite it.
    int error = errno;
    ::close(fd);
    // Another holder is an empty lock, not an error.
    if (error == EWOULDBLOCK) return std::optional<InstanceLock>{};
    return std::unexpected("could not lock " + file.string() + ": " + std::strerror(error));
  }
  return std::optional<InstanceLock>(InstanceLock(fd));
}

// The moved-from lock is left at -1, so its destructor does not close the descriptor again.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string handover_line(const Handover& handover) {
  auto text = json::to_json(handover);
  // If encoding fails, an empty hand-over is encoded instead; the literal string is the last
  // resort, so a line is always produced.
  if (!text) text = json::to_json(Handover{{}, {}});
  return (text ? *text : std::string("{\"args\":[],\"cwd\":\"\"}")) + '\n';
}

std::optional<Handover> parse_handover(std::string_view line) {
  auto handover = json::from_json<Handover>(line);
  if (!handover) return std::nullopt;
  return std::move(*handover);
}

HandoverReader::Status HandoverReader::feed(std::string_view bytes) {
  if (status_ != Status::incomplete) return status_;
  auto end = bytes.find('\n');
  std::string_view piece = bytes.substr(0, end);
  // The check comes before appending, so an oversized line is never stored. For example, 60 KiB
  // already kept plus a 5 KiB piece goes past 64 KiB and becomes `too_large` with the buffer
  // released.
  if (line_.size() + piece.size() > HANDOVER_LIMIT) {
    line_.clear();
    line_.shrink_to_fit();
    return status_ = Status::too_large;
  }
  line_ += piece;
  if (end == std::string_view::npos) return status_;
  // A line that does not parse still finishes the reader, with no hand-over.
  handover_ = parse_handover(line_);
  line_.clear();
  return status_ = Status::complete;
}

bool peer_is_same_user(int fd) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  // If the peer's credentials cannot be read, the peer counts as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == ::getuid();
}

}  // namespace varlo::core::desktop
