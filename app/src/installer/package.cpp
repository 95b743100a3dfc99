/*
 * Reads an update package into memory and checks its signature. `read_package` opens the file
 * once, checks through that descriptor that it is a regular file this user owns and only this user
 * may write, then reads it in 64 KiB blocks up to a byte bound. `verify_package` checks a minisign
 * signature over those bytes, then matches its trusted comment to the version.
 */
#include "installer/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/updater/minisign.hpp"
#include "core/updater/release_signature.hpp"

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_package(const fs::path& path, std::size_t max_bytes) {
  // O_NOFOLLOW refuses a symbolic link as the last path part; O_NONBLOCK keeps the open from
  // waiting on a FIFO, which the S_ISREG check then turns away.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected("cannot open the package " + path.string() + ": " + std::strerror(errno));
  // What is read is what was looked at: the checks and the reading go through the same descriptor.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return std::unexpected("cannot look at the package " + path.string() + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected("the package " + path.string() + " is not a file");
  if (info.st_uid != ::geteuid())
    return std::unexpected("the package " + path.string() + " belongs to another user; it is not installed");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::unexpected("the package " + path.string() + " may be written by others; it is not installed");
  // The size from fstat only rejects early and sizes the reservation; the file can still grow, so
  // the read loop bounds the bytes again.
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes)
    return std::unexpected("the package " + path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");

  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t block[64 * 1024];
  for (;;) {
    ssize_t got = ::read(file.get(), block, sizeof block);
    // A read broken by a signal is retried, not treated as an error.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected("cannot read the package " + path.string() + ": " + std::strerror(errno));
    if (got == 0) return bytes;
    // Checked before appending, so the buffer never holds more than `max_bytes`.
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes)
      return std::unexpected("the package " + path.string() + " is larger than " + std::to_string(max_bytes) +
                             " bytes");
    bytes.insert(bytes.end(), block, block + got);
  }
}

std::expected<void, std::string> verify_package(std::span<const std::uint8_t> bytes, std::string_view signature_base64,
                                                std::string_view public_key_base64, std::string_view version) {
  // The signature check answers the trusted comment, which only then is matched against the
  // version.
  auto comment = core::updater::verify_minisign(bytes, signature_base64, public_key_base64);
  if (!comment) return std::unexpected(comment.error());
  if (auto matched = core::updater::check_trusted_comment(*comment, version); !matched)
    return std::unexpected(matched.error());
  return {};
}

}  // namespace varlo::installer
