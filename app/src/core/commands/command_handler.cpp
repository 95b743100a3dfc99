/*
 * Builds the failure answer for an unknown command name, falling back to a fixed JSON string if
 * encoding fails.
 */
#include "core/commands/command_handler.hpp"

#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::commands {

CommandAnswer unknown_command(std::string_view name) {
  std::string text = "Command " + std::string(name) + " not found";
  auto json = varlo_rpc::json::to_json(text);
  return {false, json ? std::move(*json) : std::string("\"Command not found\"")};
}

}  // namespace varlo::core::commands
