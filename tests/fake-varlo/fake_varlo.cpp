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
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "varlo_rpc/client/endpoint.hpp"
#include "varlo_rpc/json/writer.hpp"

extern char** environ;

namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool is_null_device(int fd) {
  struct stat device {};
  struct stat null {};
  return ::fstat(fd, &device) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(device.st_mode) &&
         device.st_rdev == null.st_rdev;
}

std::vector<int> inherited_descriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir)) fds.push_back(fd);
  }
  ::closedir(dir);
  return fds;
}

void append(const std::string& line) {
  std::string path = env_or("VARLO_FAKE_RECORD", "");
  if (path.empty()) return;
  std::ofstream(path, std::ios::app) << line << "\n";
}

std::string record_line(int argc, char** argv, const std::string& behaviour) {
  std::string line = R"({"args":[)";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ',';
    varlo_rpc::json::write_string(line, argv[i]);
  }
  line += R"(],"null_streams":[)";
  for (int fd = 0; fd < 3; ++fd)
    line += std::string(fd ? "," : "") + (is_null_device(fd) ? "true" : "false");
  line += R"(],"inherited_fds":[)";
  auto fds = inherited_descriptors();
  for (std::size_t i = 0; i < fds.size(); ++i)
    line += (i ? "," : "") + std::to_string(fds[i]);
  line += R"(],"behaviour":)";
  varlo_rpc::json::write_string(line, behaviour);
  return line + "}";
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
