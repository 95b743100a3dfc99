#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include <boost/asio/awaitable.hpp>

namespace varlo::core::daemon {

// Starts `program` with `arguments` (after the program's own path) as a child process: standard input, output and
// error on /dev/null, no other descriptor inherited, every signal at its default disposition and none blocked; the
// environment and working folder are ours. Nothing runs through a shell. Answers its pid, or the system error when
// it could not be started (a missing or non-executable program included). Any thread.
std::expected<pid_t, std::error_code> spawn_quiet(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments);

// How a time-limited wait for a child ended.
enum class ChildWait : std::uint8_t { exited, timed_out };

// Waits at most `limit` for the child `pid` (started by us, not yet reaped) to exit, and reaps it; its exit status is
// not kept. A child still running after the limit, or when the wait is cancelled, is reaped later by a task of its
// own on the same executor once it exits, so it never stays a zombie while the runtime runs. Cancelled: ends with the
// operation_aborted exception.
boost::asio::awaitable<ChildWait> wait_for_exit(pid_t pid, std::chrono::steady_clock::duration limit);

}  // namespace varlo::core::daemon
