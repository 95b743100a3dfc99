#include "installer/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "installer/first_install.hpp"
#include "installer/installer.hpp"
#include "installer/package.hpp"

namespace varlo::installer {

namespace fs = std::filesystem;

namespace {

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

// The package and the private folder the app made for it go once their bytes are read.
void remove_package(const fs::path& package) {
  std::error_code ec;
  fs::remove(package, ec);
  if (package.parent_path().filename().string().starts_with("varlo-update-")) fs::remove(package.parent_path(), ec);
}

int update(std::span<const std::string> arguments, const InstallerBuild& build) {
  auto request = parse_arguments(arguments);
  if (!request) {
    fprintf(stderr, "varlo-desktop-update: %s\n", request.error().c_str());
    return 2;
  }
  const Log log = log_to(request->root);
  log("installing " + request->version + " into " + request->root.string());

  // Only bytes that were read once and verified are ever extracted.
  std::expected<void, std::string> installed;
  auto bytes = read_package(request->package);
  remove_package(request->package);
  if (!bytes)
    installed = std::unexpected(bytes.error());
  else
    installed = verify_package(*bytes, request->signature, build.public_key, request->version);
  if (installed && !wait_for_end(request->pid))
    installed = std::unexpected("the app (process " + std::to_string(request->pid) + ") did not end");

  auto lock = lock_root(request->root, log);
  if (!lock) {
    // Not into the root's log: the root this run waited for may be gone, or another run's by now.
    fprintf(stderr, "varlo-desktop-update: the install failed: %s\n", lock.error().c_str());
    return 1;
  }
  std::optional<std::string> previous;
  if (installed) {
    auto placed = install_version(
        request->root, request->version,
        [&bytes](const fs::path& into) { return extract_archive(*bytes, into, MAX_UNPACKED_BYTES); }, log);
    if (placed)
      previous = *placed;
    else
      installed = std::unexpected(placed.error());
  }
  bytes = {};
  if (installed)
    log("installed " + request->version);
  else
    log("the install failed, current is unchanged: " + installed.error());

  if (request->start) {
    // The app ends for the install either way; when nothing was installed, the version in use starts again.
    if (!installed) wait_for_end(request->pid);
    if (!start_with_fallback(request->root, previous, build.start_window, log) && installed) return 1;
  }
  return installed ? 0 : 1;
}

// The unpacked release tree this program belongs to: <tree>/bin/varlo-desktop-update.
std::expected<fs::path, std::string> own_tree() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot tell where this program is: " + ec.message());
  return self.parent_path().parent_path();
}

// Prints one line and hands it over at once: a wait for another run on the root shows while it lasts. A closed or
// failing output stops nothing.
void print_line(FILE* stream, std::string_view prefix, std::string_view line) {
  fprintf(stream, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(), static_cast<int>(line.size()),
          line.data());
  fflush(stream);
}

// A test hook: with VARLO_INSTALLER_STOP_AFTER_LINE=N the run is killed right after it printed its Nth line, as a
// signal would stop it at that step.
std::optional<long> stop_after_line() {
  const char* value = std::getenv("VARLO_INSTALLER_STOP_AFTER_LINE");
  if (value == nullptr) return std::nullopt;
  long line = 0;
  const std::string_view text(value);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), line);
  if (error != std::errc{} || end != text.data() + text.size() || line <= 0) return std::nullopt;
  return line;
}

int first_install_or_removal(std::span<const std::string> arguments, const InstallerBuild& build) {
  bool install = false;
  bool remove = false;
  std::optional<fs::path> daemon;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--install") {
      install = true;
    } else if (arguments[i] == "--uninstall") {
      remove = true;
    } else if (arguments[i] == "--varlo" && i + 1 < arguments.size()) {
      daemon = fs::absolute(arguments[++i]);
    } else {
      fprintf(stderr, "varlo-desktop-update: unknown argument %s\n", arguments[i].c_str());
      return 2;
    }
  }
  if (install == remove || (remove && daemon)) {
    fprintf(stderr, "usage: varlo-desktop-update --install [--varlo PATH] | --uninstall\n");
    return 2;
  }
  const std::optional<long> stop_after = stop_after_line();
  long lines = 0;
  const Report report{.say =
                          [&lines, stop_after](std::string_view line) {
                            print_line(stdout, "", line);
                            if (stop_after && ++lines == *stop_after) ::raise(SIGKILL);
                          },
                      .fault = [](std::string_view line) { print_line(stderr, "varlo-desktop-update: ", line); }};
  auto places = places_from_environment();
  if (!places) {
    report.fault(places.error());
    return 1;
  }
  const AppIdentity identity{std::string(build.identifier), std::string(build.version)};
  bool done = false;
  if (install) {
    auto tree = own_tree();
    if (tree)
      done = install_tree(*tree, daemon, identity, *places, report);
    else
      report.fault(tree.error());
  } else {
    done = uninstall(identity, *places, report);
  }
  return done ? 0 : 1;
}

}  // namespace

void keep_standard_streams() {
  // A descriptor opened later must never become one of 0-2: a line printed would land in the root's lock file.
  for (;;) {
    // Not close-on-exec: it stands in for 0-2, as inherited ones would.
    const int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0) break;
    if (fd > STDERR_FILENO) {
      ::close(fd);
      break;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

int run_installer(std::span<const std::string> arguments, const InstallerBuild& build) {
  for (const std::string& argument : arguments)
    if (argument == "--install" || argument == "--uninstall") return first_install_or_removal(arguments, build);
  return update(arguments, build);
}

}  // namespace varlo::installer
