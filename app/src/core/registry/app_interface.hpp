#pragma once

#include <array>
#include <expected>
#include <string>
#include <vector>

#include "core/commands/command_table.hpp"
#include "core/registry/interface_builder.hpp"

// The application's own typed interface: the 50 commands of the command table and the six page events.
namespace varlo::core::registry {

// Every command's declared name with its page name, in list order; the page calls each command by its declared
// name.
inline constexpr std::array<CommandNamePair, commands::COMMAND_COUNT> COMMAND_NAME_PAIRS = [] {
  std::array<CommandNamePair, commands::COMMAND_COUNT> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i)
    pairs[i] = {commands::COMMAND_NAMES[i], commands::COMMAND_NAMES[i]};
  return pairs;
}();

// The commands of the command table described in list order.
std::vector<CommandDescription> describe_commands(describe::TypeCatalogue& catalogue);

// The six page events in the order they are declared (which is also the order of their names).
std::vector<EventDeclaration> app_event_declarations();

// The names the six events travel under, in the same order: the events only the app itself sends its pages.
std::vector<std::string> app_event_names();

// Every event the native side sends its pages: the six, then the window shell's own "window-focus".
std::vector<std::string> native_event_names();

// The interface as start-up builds it, before anything else exists: the command set over `dispatcher` with its
// descriptions, checked for repeated names, then the events, checked the same way. The error is the message the
// process ends with.
std::expected<InterfaceBuilder, std::string> build_app_interface(commands::CommandHandler dispatcher);

}  // namespace varlo::core::registry
