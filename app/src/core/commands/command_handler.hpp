#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace varlo::core::commands {

struct App;

// The one answer of a page invocation: success with a JSON text, or failure with a JSON value (a string or an
// object), also as text.
struct CommandAnswer {
  bool ok = false;
  std::string json;
  bool operator==(const CommandAnswer&) const = default;
};

// A page invocation as the window shell delivers it.
struct Invocation {
  std::string command;
  std::string payload_json;                   // normally a JSON object of named arguments
  std::string window;                         // the invoking window's label
  std::function<void(CommandAnswer)> answer;  // called exactly once
};

// The shell's command handler. True when it took the invocation (the answer has been or will be given); false for a
// name it does not know, which the shell then answers with `unknown_command`.
using CommandHandler = std::function<bool(const App& app, Invocation& invocation)>;

// The shell's answer to a name no handler took: failure with the JSON string "Command <name> not found".
CommandAnswer unknown_command(std::string_view name);

}  // namespace varlo::core::commands
