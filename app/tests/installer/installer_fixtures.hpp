#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace varlo::installer::testing
