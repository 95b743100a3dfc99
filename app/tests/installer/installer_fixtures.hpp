#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.hpp"

namespace varlo::installer::testing {

// The start of an ELF file, enough for the installer's look at a program: 64-bit (class 2) or 32-bit (class 1),
// little-endian, an executable for `machine` (62 is x86-64), followed by `text` so that programs differ.
inline std::string elf_program(std::string_view text, unsigned char elf_class = 2, unsigned char machine = 62) {
  std::string header(64, '\0');
  header[0] = 0x7f;
  header[1] = 'E';
  header[2] = 'L';
  header[3] = 'F';
  header[4] = static_cast<char>(elf_class);
  header[5] = 1;
  header[6] = 1;
  header[16] = 2;
  header[18] = static_cast<char>(machine);
  return header + std::string(text);
}

// A copy at `to` of a program of this machine found on PATH ("true" ends at once with 0, "false" with 1).
inline void copy_program(std::string_view name, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(*core::find_on_path(name), to, std::filesystem::copy_options::overwrite_existing);
}

// Runs `run` on a thread of its own that file permissions bind even when the tests run as root: the thread drops the
// capabilities that pass them (a thread's capabilities are its own). Answers false, without running it, when they
// cannot be dropped.
bool without_file_privileges(const std::function<void()>& run);

// One entry of an archive a test builds.
struct Entry {
  std::string path;
  enum Kind { file, folder, symlink, hardlink, fifo } kind = file;
  std::string content = {};  // the file's bytes, or the link's target
  int mode = 0755;
};

// Writes a gzip-compressed tar archive with libarchive's writer, entries as given, whatever they hold.
void write_archive(const std::filesystem::path& to, const std::vector<Entry>& entries);

// A package's tree that installs: the two programs (ELF headers only, which do not run), a desktop entry, an icon
// and a link, with the daemon's program when asked.
std::vector<Entry> good_tree(const std::string& version, bool with_daemon);

}  // namespace varlo::installer::testing
