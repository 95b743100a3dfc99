/*
 * Builds the page's typed interface. CommandSet describes commands and applies page renames.
 * collect_events indexes event declarations by name and rejects repeats. InterfaceBuilder keeps
 * the command and event descriptions against one catalogue. mount_typed_events registers each
 * event payload type with the state's TypedEventRegistry, after the builder has its events.
 */
#include "core/registry/interface_builder.hpp"

#include <algorithm>
#include <set>

#include "core/shell/typed_events.hpp"

namespace varlo::core::registry {

CommandSet::CommandSet(commands::CommandHandler dispatcher, std::span<const CommandNamePair> names,
                       DescribeCommands describe)
    : dispatcher_(std::move(dispatcher)), names_(names.begin(), names.end()), describe_(describe) {}

std::expected<std::vector<CommandDescription>, std::string> CommandSet::describe(
    describe::TypeCatalogue& catalogue) const {
  std::vector<CommandDescription> descriptions = describe_(catalogue);
  for (const auto& [declared, page] : names_) {
    // An unrenamed pair needs no lookup; repeated names are left to the builder's later check.
    if (declared == page) continue;
    auto named = [&](const CommandDescription& d) { return d.name == declared; };
    auto found = std::ranges::find_if(descriptions, named);
    if (found == descriptions.end())
      return std::unexpected("Unable to rename command '" + std::string(declared) + "' to '" + std::string(page) +
                             "': no described command has that name.");
    // The count follows the find, so two "open" commands with a pair open→show fail instead of
    // renaming only the first.
    if (std::ranges::count_if(descriptions, named) > 1)
      return std::unexpected("Unable to rename command '" + std::string(declared) + "' to '" + std::string(page) +
                             "': the command is registered more than once, so the rename cannot be applied "
                             "unambiguously.");
    // Renamed in place, so a later pair whose declared name equals this page name would find this
    // entry.
    found->name = page;
  }
  return descriptions;
}

std::expected<EventDeclarations, std::string> collect_events(std::span<const EventDeclaration> declarations) {
  EventDeclarations collected;
  for (const EventDeclaration& declaration : declarations) {
    // emplace keeps the first entry and reports false for a repeat: [a, b, a] fails at the third.
    if (!collected.emplace(std::string(declaration.name), declaration).second)
      return std::unexpected("Another event with name " + std::string(declaration.name) + " is already registered!");
  }
  return collected;
}

std::optional<std::string> first_repeated_name(std::span<const CommandDescription> descriptions) {
  // The views point into `descriptions`, so they stay valid for the loop; the name returned is a
  // copy.
  std::set<std::string_view> seen;
  for (const CommandDescription& description : descriptions) {
    if (!seen.insert(description.name).second) return description.name;
  }
  return std::nullopt;
}

std::string duplicate_command_message(std::string_view name) {
  return "Command '" + std::string(name) + "' is registered multiple times. Remove the duplicate registration.";
}

std::expected<void, std::string> InterfaceBuilder::commands(CommandSet set) {
  auto described = set.describe(catalogue_);
  if (!described) return std::unexpected(std::move(described.error()));
  // Replaces any earlier descriptions, while records already in the catalogue stay there.
  commands_ = std::move(*described);
  set_.emplace(std::move(set));
  if (auto repeated = first_repeated_name(commands_)) return std::unexpected(duplicate_command_message(*repeated));
  return {};
}

void InterfaceBuilder::events(const EventDeclarations& declarations) {
  for (const auto& [name, declaration] : declarations)
    events_.insert_or_assign(name, EventDescription{declaration.payload, declaration.describe_payload(catalogue_)});
}

void mount_typed_events(const InterfaceBuilder& builder, shell::StateManager& state) {
  // An existing registry is reused.
  auto registry = state.get<shell::TypedEventRegistry>();
  if (!registry) {
    registry = std::make_shared<shell::TypedEventRegistry>();
    // When the state does not take the new registry, the one it already holds is used instead.
    if (!state.manage(registry, "TypedEventRegistry")) registry = state.get<shell::TypedEventRegistry>();
  }
  for (const auto& [name, description] : builder.event_descriptions())
    registry->insert(description.payload, {builder.plugin_name()});
}

}  // namespace varlo::core::registry
