#pragma once

#include <span>
#include <string_view>

namespace varlo::core::testing {

// One row of the app's command list, in the words the tests check the declarations against.
struct CommandRow {
  std::string_view name;
  bool is_async;               // runs as a task of its own
  std::string_view arguments;  // "name: form, ...", or "none"
  std::string_view supplied;   // what the app supplies: "app", "daemon", "pending", or "none"
  std::string_view result;     // "X or error" for a failable result, "X", "nothing or error", or "none"
};

// The fifty commands the page may call, in list order: the one copy the tests check against.
std::span<const CommandRow> command_list();

}  // namespace varlo::core::testing
