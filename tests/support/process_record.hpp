#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "varlo_rpc/json/writer.hpp"

// What a program started by the app was given, as the test stand-ins (the fake `varlo`, the desktop recorder) write
// it down: its arguments, whether each standard stream is the null device, and the descriptors it inherited beyond
// the three standard ones.
namespace varlo_test {

inline bool is_null_device(int fd) {
  struct stat device {};
  struct stat null {};
  return ::fstat(fd, &device) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(device.st_mode) &&
         device.st_rdev == null.st_rdev;
}

// Open descriptors above 2, the one used to list them left out.
inline std::vector<int> inherited_descriptors() {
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

// The members `"args":[…],"null_streams":[…],"inherited_fds":[…]` of a record line, without braces.
inline std::string run_members(int argc, char** argv) {
  std::string line = R"("args":[)";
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
  return line + "]";
}

// Appends `line` to the file named by the environment variable `variable`, when it is set and not empty.
inline void append_record(const char* variable, const std::string& line) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return;
  std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace varlo_test
