// varlo-desktop-update: installs a verified update package while the app is not running. The app starts it
// detached and ends; this program waits for that, puts the new version in place and, when asked, starts the version
// in use (the new one, or the old one again after a failure). Everything it does is logged to <root>/update.log.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/child_process.hpp"
#include "installer/installer.hpp"

namespace {

namespace fs = std::filesystem;

// How long the app may take to end before the install gives up.
constexpr std::chrono::minutes APP_END_LIMIT{2};

bool wait_for_end(long pid) {
  const auto deadline = std::chrono::steady_clock::now() + APP_END_LIMIT;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0 && errno == ESRCH) return true;
  if (fd >= 0) {
    pollfd ended{fd, POLLIN, 0};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(APP_END_LIMIT).count();
    int ready = 0;
    do {
      ready = ::poll(&ended, 1, static_cast<int>(limit));
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    return ready > 0;
  }
  // Without process descriptors: look now and then.
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The package and the private folder the app made for it go once the install is over.
void remove_package(const fs::path& package) {
  std::error_code ec;
  fs::remove(package, ec);
  if (package.parent_path().filename().string().starts_with("varlo-update-")) fs::remove(package.parent_path(), ec);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto request = varlo::installer::parse_arguments(arguments);
  if (!request) {
    fprintf(stderr, "varlo-desktop-update: %s\n", request.error().c_str());
    return 2;
  }
  auto log = varlo::installer::log_to(request->root);
  log("installing " + request->version + " into " + request->root.string());

  std::expected<void, std::string> installed;
  if (!wait_for_end(request->pid))
    installed = std::unexpected("the app (process " + std::to_string(request->pid) + ") did not end");
  else
    installed = varlo::installer::install_version(*request, log);
  if (installed)
    log("installed " + request->version);
  else
    log("the install failed, current is unchanged: " + installed.error());
  remove_package(request->package);

  if (request->start) {
    const fs::path program = varlo::installer::current_program(request->root);
    auto started = varlo::core::spawn_quiet(program, {});
    log(started ? "started " + program.string()
                : "could not start " + program.string() + ": " + started.error().message());
  }
  return installed ? 0 : 1;
}
