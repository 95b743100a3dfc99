#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace varlo::core {

// Every program the app starts goes through here, never through a shell or a toolkit's launcher: those hand the
// child whatever this process holds open (the daemon connection included).

// How a child stands to this process.
enum class Session : std::uint8_t {
  ours,  // in our session and process group: it goes with them
  own,   // in a session of its own: a hang-up or the end of our session leaves it running
};

// Starts `program` with `arguments` (after the program's own path) as a child process: standard input, output and
// error on /dev/null, no other descriptor inherited, every signal at its default disposition and none blocked; the
// environment and working folder are ours. Nothing runs through a shell. Answers its pid, or the system error when
// it could not be started (a missing or non-executable program included). Any thread.
std::expected<pid_t, std::error_code> spawn_quiet(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments,
                                                  Session session = Session::ours);

// How a time-limited wait for a child ended.
enum class ChildWait : std::uint8_t { exited, timed_out };

// Waits at most `limit` for the child `pid` (started by us, not yet reaped) to exit, and reaps it; its exit status is
// not kept. A child still running after the limit, or when the wait is cancelled, is reaped later by a task of its
// own on the same executor once it exits, so it never stays a zombie while the runtime runs. Cancelled: ends with the
// operation_aborted exception.
boost::asio::awaitable<ChildWait> wait_for_exit(pid_t pid, std::chrono::steady_clock::duration limit);

// Reaps the child `pid` (started by us, not yet reaped) whenever it exits, from a task on `executor`; its exit status
// is not kept. For programs that are started and left to run (the desktop's opener). Any thread.
void reap_in_background(const boost::asio::any_io_executor& executor, pid_t pid);

// The first executable file named `name` in the folders of $PATH (an empty entry is skipped, not taken as the
// working folder), as a program started by name would be found. Fails with `no_such_file_or_directory` when there
// is none. Any thread.
std::expected<std::filesystem::path, std::error_code> find_on_path(std::string_view name);

}  // namespace varlo::core
