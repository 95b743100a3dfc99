// Writes the page's TypeScript bindings from the app's typed interface.
//
//   varlo_gen_bindings                 prints them
//   varlo_gen_bindings --write FILE    writes them to FILE
//   varlo_gen_bindings --check FILE    exits 1, naming the first differing line, when FILE holds anything else

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "core/commands/dispatcher.hpp"
#include "core/registry/app_interface.hpp"
#include "page_bindings.hpp"

namespace {

constexpr std::string_view UPDATE_HINT = "run `cmake --build --preset dev --target update_bindings` to rewrite it";

// Line `number` (from 1) of `text`, or a note that the text has ended before it.
std::string line_at(const std::string& text, std::size_t number) {
  std::istringstream lines(text);
  std::string line;
  for (std::size_t i = 0; i < number; ++i)
    if (!std::getline(lines, line)) return "(no such line: the text ends before it)";
  return line;
}

// The first line (from 1) where the two texts differ.
std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
    if (a[i] == '\n') ++line;
  return line;
}

int check(const std::string& bindings, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << path << " cannot be read; " << UPDATE_HINT << "\n";
    return 1;
  }
  std::string committed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (committed == bindings) return 0;
  std::size_t line = first_difference(committed, bindings);
  std::cerr << path << " differs from the bindings the registry gives, first at line " << line << ":\n"
            << "  file:     " << line_at(committed, line) << "\n"
            << "  registry: " << line_at(bindings, line) << "\n"
            << UPDATE_HINT << " (or see `varlo_gen_bindings | diff -u " << path << " -`)\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if ((argc != 1 && argc != 3) || (argc == 3 && mode != "--write" && mode != "--check")) {
    std::cerr << "usage: varlo_gen_bindings [--write FILE | --check FILE]\n";
    return 2;
  }
  auto interface = varlo::core::registry::build_app_interface(varlo::core::commands::dispatch_command);
  if (!interface) {
    std::cerr << interface.error() << "\n";
    return 1;
  }
  auto bindings = varlo::core::bindings::page_bindings(*interface);
  if (!bindings) {
    std::cerr << "the bindings cannot be written: " << bindings.error() << "\n";
    return 1;
  }
  if (argc == 1) {
    std::cout << *bindings;
    return std::cout.flush() ? 0 : 1;
  }
  if (mode == "--check") return check(*bindings, argv[2]);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *bindings;
  out.close();
  if (!out) {
    std::cerr << argv[2] << " cannot be written\n";
    return 1;
  }
  return 0;
}
