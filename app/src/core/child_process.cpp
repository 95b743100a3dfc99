#include "core/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

extern char** environ;

namespace varlo::core {

namespace asio = boost::asio;

namespace {

// How often a child is looked at while a wait for it runs, and afterwards while it runs on. The child is looked at
// with waitpid rather than watched through a pidfd: the runtime's reactor can report such a wait done while the
// child still runs, or miss the exit between two waits; a look at the child cannot be wrong.
constexpr std::chrono::milliseconds EXIT_POLL{10};
constexpr std::chrono::seconds REAP_POLL{1};

// Reaps the child when it has exited. True when it is gone: reaped now, or no longer ours to reap (a SIGCHLD set to
// be ignored reaps children by itself).
bool reap_if_exited(pid_t pid) {
  for (;;) {
    int status = 0;
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return true;
    if (reaped == 0) return false;
    if (errno != EINTR) return true;
  }
}

// Looks at the child now and then until it has exited and been reaped.
asio::awaitable<void> reap_when_exited(pid_t pid) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!reap_if_exited(pid)) {
    timer.expires_after(REAP_POLL);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace

std::expected<pid_t, std::error_code> spawn_quiet(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments, Session session) {
  std::vector<char*> argv;
  std::string program_text = program.native();
  std::vector<std::string> copies(arguments.begin(), arguments.end());
  argv.push_back(program_text.data());
  for (auto& argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  // Whatever else this process has open (sockets, the single-instance lock, files of other threads) stays here,
  // whether or not it was opened close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (session == Session::own) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = 0;
  int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::unexpected(std::error_code(failed, std::system_category()));
  return pid;
}

asio::awaitable<ChildWait> wait_for_exit(pid_t pid, std::chrono::steady_clock::duration limit) {
  auto executor = co_await asio::this_coro::executor;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(executor);
  for (;;) {
    if (reap_if_exited(pid)) co_return ChildWait::exited;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(EXIT_POLL, deadline - now));
    try {
      co_await timer.async_wait(asio::use_awaitable);
    } catch (...) {
      asio::co_spawn(executor, reap_when_exited(pid), asio::detached);
      throw;
    }
  }
  // Still running: it is reaped whenever it ends.
  asio::co_spawn(executor, reap_when_exited(pid), asio::detached);
  co_return ChildWait::timed_out;
}

void reap_in_background(const asio::any_io_executor& executor, pid_t pid) {
  asio::co_spawn(executor, reap_when_exited(pid), asio::detached);
}

std::expected<std::filesystem::path, std::error_code> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const auto end = std::min(folders.find(':'), folders.size());
    const std::string_view folder = folders.substr(0, end);
    folders.remove_prefix(std::min(end + 1, folders.size()));
    if (folder.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace varlo::core
