/*
 * Assembles the app's interface from the command table and six event declarations, and derives the
 * names events travel under. build_app_interface passes the dispatcher, the name pairs and
 * describe_commands to an InterfaceBuilder as a CommandSet. It then collects the events and hands
 * them over; the first error ends the build with its message.
 */
#include "core/registry/app_interface.hpp"

#include "core/commands/log_following.hpp"
#include "core/daemon/daemon.hpp"
#include "core/registry/command_descriptions.hpp"
#include "core/shell/page_events.hpp"
#include "core/shell/typed_events.hpp"
#include "core/update_records.hpp"

namespace varlo::core::registry {

std::vector<CommandDescription> describe_commands(describe::TypeCatalogue& catalogue) {
  std::vector<CommandDescription> descriptions;
  descriptions.reserve(commands::COMMAND_COUNT);
  // Each command declaration is described in table order, and any record it reaches is entered
  // into the catalogue.
  commands::for_each_command([&](const auto& decl) { descriptions.push_back(describe_command(decl, catalogue)); });
  return descriptions;
}

std::vector<EventDeclaration> app_event_declarations() {
  return {declare_event<daemon::DaemonConnection>(), declare_event<daemon::DaemonEvent>(),
          declare_event<commands::FollowedLog>(),    declare_event<shell::Navigate>(),
          declare_event<updater::UpdateProgress>(),  declare_event<updater::UpdateRequested>()};
}

std::vector<std::string> app_event_names() {
  std::vector<std::string> names;
  // Mounted without a plug-in name, so each travels under its declared name.
  for (const EventDeclaration& declaration : app_event_declarations())
    names.push_back(shell::event_wire_name(std::nullopt, declaration.name));
  return names;
}

std::vector<std::string> native_event_names() {
  std::vector<std::string> names = app_event_names();
  // Appended last, so the first six names line up with app_event_declarations.
  names.emplace_back(shell::WINDOW_FOCUS_EVENT);
  return names;
}

std::expected<InterfaceBuilder, std::string> build_app_interface(commands::CommandHandler dispatcher) {
  InterfaceBuilder builder;
  // Every pair maps a name to itself, so the set renames nothing; errors here come from describing
  // or from repeated names.
  if (auto described = builder.commands(CommandSet(std::move(dispatcher), COMMAND_NAME_PAIRS, &describe_commands));
      !described)
    return std::unexpected(std::move(described.error()));
  // A repeated event name fails here, before the builder is given any event.
  auto declarations = collect_events(app_event_declarations());
  if (!declarations) return std::unexpected(std::move(declarations.error()));
  builder.events(*declarations);
  return builder;
}

}  // namespace varlo::core::registry
