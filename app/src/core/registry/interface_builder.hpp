#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/commands/command_handler.hpp"
#include "core/page_event.hpp"
#include "core/shell/state_manager.hpp"
#include "varlo_rpc/describe/catalogue.hpp"

// The typed interface of the page: the commands it may invoke and the events it may hear, described against one
// catalogue of the records they carry. Built once at start-up on the main thread, before anything else exists; a
// name given twice is a fault of the program, which these steps answer as the message start-up ends with.
namespace varlo::core::registry {

namespace describe = varlo_rpc::describe;

// One command as the page sees it.
struct CommandDescription {
  bool is_async = false;  // the body runs as a task of its own; to the page every command answers later either way
  std::string name;
  // The page arguments in declaration order; the parameters the window shell supplies are not among them.
  std::vector<std::pair<std::string, describe::TypeForm>> arguments;
  // Absent when the command answers nothing; otherwise the value, or the generic result of the value and the error.
  std::optional<describe::TypeForm> result;
  std::string doc;  // every line with its one leading blank, lines joined by a line feed; empty when none
  std::optional<std::string> deprecation;
};

// A command's declared name and the name the page calls it by.
struct CommandNamePair {
  std::string_view declared;
  std::string_view page;
};

// Describes a command surface in list order, entering every record its arguments and results reach.
using DescribeCommands = std::vector<CommandDescription> (*)(describe::TypeCatalogue& catalogue);

// The command half of the interface: the dispatcher the window shell calls and the describing step.
class CommandSet {
 public:
  CommandSet(commands::CommandHandler dispatcher, std::span<const CommandNamePair> names, DescribeCommands describe);

  const commands::CommandHandler& dispatcher() const { return dispatcher_; }

  // Describes the commands, then gives each a differing page name. Fails with the start-up message when a pair's
  // declared name is described more than once or not at all.
  std::expected<std::vector<CommandDescription>, std::string> describe(describe::TypeCatalogue& catalogue) const;

 private:
  commands::CommandHandler dispatcher_;
  std::vector<CommandNamePair> names_;
  DescribeCommands describe_;
};

// An event as declared: its name, its payload's identity and how the payload is described.
struct EventDeclaration {
  std::string_view name;
  std::type_index payload;
  describe::TypeForm (*describe_payload)(describe::TypeCatalogue& catalogue);
};

template <PageEvent P>
EventDeclaration declare_event() {
  return {event_of<P>.name, typeid(P), &describe::type_reference<P>};
}

// Declarations by name, in name order.
using EventDeclarations = std::map<std::string, EventDeclaration, std::less<>>;

// Takes the declarations in the order given. Fails with "Another event with name <name> is already registered!" at
// the first name seen before.
std::expected<EventDeclarations, std::string> collect_events(std::span<const EventDeclaration> declarations);

// What an event's declaration yields when described: the payload's identity and the reference to its record.
struct EventDescription {
  std::type_index payload;
  describe::TypeForm type;
};

// The first name in `descriptions` that occurs earlier in the list (by byte-wise comparison), or none.
std::optional<std::string> first_repeated_name(std::span<const CommandDescription> descriptions);
// "Command '<name>' is registered multiple times. Remove the duplicate registration."
std::string duplicate_command_message(std::string_view name);

// The interface under construction: the catalogue, the command descriptions, the command set, the events by name
// and the plug-in name the events are mounted under (none in this application).
class InterfaceBuilder {
 public:
  InterfaceBuilder() = default;

  // Describes the set's commands into the catalogue, in place of any described before, then checks that no name is
  // given twice. The error is the message start-up ends with.
  std::expected<void, std::string> commands(CommandSet set);
  // Describes each payload into the catalogue, in name order, and keeps the descriptions by name.
  void events(const EventDeclarations& declarations);

  const describe::TypeCatalogue& catalogue() const { return catalogue_; }
  const std::vector<CommandDescription>& command_descriptions() const { return commands_; }
  const std::map<std::string, EventDescription, std::less<>>& event_descriptions() const { return events_; }
  const std::optional<std::string>& plugin_name() const { return plugin_name_; }
  // The dispatcher of the command set; none before `commands`.
  const commands::CommandHandler* dispatcher() const { return set_ ? &set_->dispatcher() : nullptr; }

 private:
  describe::TypeCatalogue catalogue_;
  std::vector<CommandDescription> commands_;
  std::optional<CommandSet> set_;
  std::map<std::string, EventDescription, std::less<>> events_;
  std::optional<std::string> plugin_name_;
};

// Fills the state's event registry (created and placed under the state manager when there is none) with the
// builder's events, under its plug-in name. The setup hook's first step; main thread.
void mount_typed_events(const InterfaceBuilder& builder, shell::StateManager& state);

}  // namespace varlo::core::registry
