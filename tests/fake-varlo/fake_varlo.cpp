// A stand-in for the command-line program `varlo`, for tests of the code that runs `varlo daemon start`.
//
// Each run appends one JSON line to $VARLO_FAKE_RECORD: its arguments, whether each standard stream is the null
// device, the descriptors it inherited beyond the three standard ones, and its behaviour. The behaviour is
// $VARLO_FAKE_BEHAVIOUR:
//   start (default)  start the fake daemon detached, wait until its socket exists, exit 0
//   fail             exit 1 without starting anything
//   late             wait $VARLO_FAKE_DELAY_MS (default 1000) milliseconds, then as start
//   hang             never exit
// The daemon started is $VARLO_FAKE_DAEMON (default: the fake daemon built beside this program); it inherits the
// environment, so it listens on the endpoint the app derives. Its pid is appended as a second line,
// {"daemon_pid":N}. Built with VARLO_FAKE_DAEMON_FLAG, it passes that flag to the daemon: the demo `varlo` starts the
// fake daemon program as the demo daemon ("--demo").
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "process_record.hpp"
#include "varlo_rpc/client/endpoint.hpp"
#include "varlo_rpc/json/writer.hpp"

extern char** environ;

namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string record_line(int argc, char** argv, const std::string& behaviour) {
  std::string line = "{" + varlo_test::run_members(argc, argv) + R"(,"behaviour":)";
  varlo_rpc::json::write_string(line, behaviour);
  return line + "}";
}

void append(const std::string& line) {
  varlo_test::append_record("VARLO_FAKE_RECORD", line);
}

int start_daemon() {
  std::string program = env_or("VARLO_FAKE_DAEMON", VARLO_FAKE_DAEMON_PATH);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: it outlives this program and no terminal signal reaches it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
#ifdef VARLO_FAKE_DAEMON_FLAG
  std::string flag = VARLO_FAKE_DAEMON_FLAG;
  char* args[] = {program.data(), flag.data(), nullptr};
#else
  char* args[] = {program.data(), nullptr};
#endif
  int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return 1;
  append(R"({"daemon_pid":)" + std::to_string(pid) + "}");

  // Like the real program, return only once the daemon listens.
  auto socket = varlo_rpc::local_socket_name(varlo_rpc::socket_name());
  if (!socket) return 1;
  for (int i = 0; i < 1000 && !std::filesystem::exists(*socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(*socket) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string behaviour = env_or("VARLO_FAKE_BEHAVIOUR", "start");
  append(record_line(argc, argv, behaviour));
  if (behaviour == "fail") return 1;
  if (behaviour == "hang")
    for (;;)
      ::pause();
  if (behaviour == "late")
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(env_or("VARLO_FAKE_DELAY_MS", "1000"))));
  return start_daemon();
}
