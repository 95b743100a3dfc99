/*
 * Tests InterfaceBuilder and CommandSet on made-up command lists, and collect_events on the app's
 * declarations plus a foreign one. The describe step must be a plain function pointer, so the
 * global listed carries each case's names into describe_listed, and every case assigns it before
 * building. Duplicate commands, renames, replaced command sets and duplicate event names are each
 * checked against their exact error text.
 */
#include "core/registry/interface_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/registry/app_interface.hpp"
#include "core/shell/page_events.hpp"

// A payload of another part of a program that declares an event name already taken.
namespace elsewhere {

// A foreign payload with one required field, declared as a record under the module "elsewhere".
struct Detour {
  std::string to;
  bool operator==(const Detour&) const = default;
};

// Both declarations are found through their type_identity argument. Together they make Detour a
// record and a page event named navigate, the name shell::Navigate already holds.
constexpr auto record_decl(std::type_identity<Detour>) {
  return varlo_rpc::json::record<Detour>("Detour", "elsewhere", "")
      .with(varlo_rpc::json::required_field("to", &Detour::to));
}

constexpr auto event_decl(std::type_identity<Detour>) {
  return varlo::core::page_event("navigate");
}

}  // namespace elsewhere

namespace varlo::core::registry {
namespace {

using Lines = std::vector<std::string>;

// The command lists the describing step answers, one per test case; a captureless function reads the current one.
std::vector<std::string> listed;

// Gives one description per entry of listed, holding only the name, and leaves the catalogue
// untouched.
std::vector<CommandDescription> describe_listed(describe::TypeCatalogue&) {
  std::vector<CommandDescription> descriptions;
  for (const auto& name : listed)
    descriptions.emplace_back().name = name;
  return descriptions;
}

// A dispatcher that handles nothing. It exists only so a CommandSet can be built.
bool no_dispatch(const commands::App&, commands::Invocation&) {
  return false;
}

Lines names_of(const InterfaceBuilder& builder) {
  Lines names;
  for (const auto& command : builder.command_descriptions())
    names.push_back(command.name);
  return names;
}

// The reported name is the one whose second occurrence comes earliest: with sites, keys, keys,
// sites it is keys, and with sites, keys, sites, keys it is sites.
TEST(InterfaceBuilder, ARepeatedCommandNameIsTheFirstOneRepeatedInListOrder) {
  struct Case {
    Lines names;
    std::optional<std::string> repeated;
  };
  const Case cases[] = {
      {{"status", "sites", "keys"}, std::nullopt},    {{"status", "sites", "status"}, "status"},
      {{"sites", "keys", "keys", "sites"}, "keys"},   {{"sites", "keys", "sites", "keys"}, "sites"},
      {{"site", "site_start", "Site"}, std::nullopt},  // names compare byte for byte
  };
  for (const auto& c : cases) {
    listed = c.names;
    InterfaceBuilder builder;
    auto added = builder.commands(CommandSet(no_dispatch, {}, &describe_listed));
    if (c.repeated) {
      ASSERT_FALSE(added) << c.names.size();
      EXPECT_EQ(added.error(),
                "Command '" + *c.repeated + "' is registered multiple times. Remove the duplicate registration.");
    } else {
      EXPECT_TRUE(added) << added.error();
    }
    // Even a refused set leaves every listed name in the builder, duplicate included.
    EXPECT_EQ(names_of(builder), c.names);
  }
}

// A second commands call replaces the earlier descriptions rather than appending to them, and the
// builder still has a dispatcher.
TEST(InterfaceBuilder, LaterCommandsReplaceTheEarlierDescriptions) {
  InterfaceBuilder builder;
  listed = {"status", "sites"};
  ASSERT_TRUE(builder.commands(CommandSet(no_dispatch, {}, &describe_listed)));
  listed = {"keys"};
  ASSERT_TRUE(builder.commands(CommandSet(no_dispatch, {}, &describe_listed)));
  EXPECT_EQ(names_of(builder), Lines{"keys"});
  ASSERT_NE(builder.dispatcher(), nullptr);
}

TEST(CommandSet, RenamesOnlyPairsWhoseNamesDiffer) {
  struct Case {
    Lines names;
    std::vector<CommandNamePair> pairs;
    std::expected<Lines, std::string> outcome;
  };
  // A pair with equal names changes nothing, and a differing pair renames the matching described
  // command. A declared name that is missing is an error, and so is one described twice, since the
  // rename cannot pick one.
  const Case cases[] = {
      {{"status", "sites"}, {{"status", "status"}, {"sites", "sites"}}, Lines{"status", "sites"}},
      {{"status", "list_sites"}, {{"list_sites", "sites"}}, Lines{"status", "sites"}},
      {{"status"},
       {{"list_sites", "sites"}},
       std::unexpected("Unable to rename command 'list_sites' to 'sites': no described command has that name.")},
      {{"list_sites", "list_sites"},
       {{"list_sites", "sites"}},
       std::unexpected("Unable to rename command 'list_sites' to 'sites': the command is registered more than once, "
                       "so the rename cannot be applied unambiguously.")},
  };
  for (const auto& c : cases) {
    listed = c.names;
    describe::TypeCatalogue catalogue;
    // describe runs describe_listed and then applies the pairs. It returns either the final names
    // or the first error.
    auto described = CommandSet(no_dispatch, c.pairs, &describe_listed).describe(catalogue);
    if (!c.outcome) {
      ASSERT_FALSE(described);
      EXPECT_EQ(described.error(), c.outcome.error());
      continue;
    }
    ASSERT_TRUE(described) << described.error();
    Lines names;
    for (const auto& command : *described)
      names.push_back(command.name);
    EXPECT_EQ(names, *c.outcome);
  }
}

TEST(CollectEvents, KeepsTheDeclarationsInNameOrder) {
  // Declarations come out sorted by name, whatever order app_event_declarations gives.
  auto declarations = collect_events(app_event_declarations());
  ASSERT_TRUE(declarations) << declarations.error();
  Lines names;
  for (const auto& [name, declaration] : *declarations)
    names.push_back(name);
  EXPECT_EQ(names, (Lines{"daemon-connection", "daemon-event", "followed-log", "navigate", "update-progress",
                          "update-requested"}));
}

TEST(CollectEvents, ANameDeclaredTwiceIsRefused) {
  // The same payload twice and a different payload under the same name give the same error.
  const std::vector<std::vector<EventDeclaration>> cases = {
      {declare_event<shell::Navigate>(), declare_event<shell::Navigate>()},
      {declare_event<shell::Navigate>(), declare_event<elsewhere::Detour>()},
  };
  for (const auto& declarations : cases) {
    auto collected = collect_events(declarations);
    ASSERT_FALSE(collected);
    EXPECT_EQ(collected.error(), "Another event with name navigate is already registered!");
  }
  // The app's six declarations plus Detour, whose navigate name collides with shell::Navigate.
  std::vector<EventDeclaration> seven = app_event_declarations();
  seven.push_back(declare_event<elsewhere::Detour>());
  EXPECT_EQ(collect_events(seven).error(), "Another event with name navigate is already registered!");
}

TEST(InterfaceBuilder, EventsAreDescribedIntoTheSameCatalogue) {
  InterfaceBuilder builder;
  // value() throws if collecting fails.
  builder.events(collect_events(app_event_declarations()).value());
  ASSERT_EQ(builder.event_descriptions().size(), 6u);
  const auto& navigate = builder.event_descriptions().at("navigate");
  // The payload is the declared type's type_index, and the form refers to its catalogue identity.
  EXPECT_EQ(navigate.payload, std::type_index(typeid(shell::Navigate)));
  EXPECT_EQ(navigate.type, describe::TypeForm::reference("varlo_desktop_lib::shell::Navigate"));
  // The payloads and what they reach: `ConnectionState`, `Event` and its payloads, `LogLine`, `DownloadProgress`.
  EXPECT_NE(builder.catalogue().find("varlo_desktop_lib::daemon::ConnectionState"), nullptr);
  // Describing the payloads also enters what they reach, such as Site through the daemon event.
  EXPECT_NE(builder.catalogue().find("varlo_rpc::types::Site"), nullptr);
  EXPECT_NE(builder.catalogue().find("varlo_rpc::types::DownloadProgress"), nullptr);
}

}  // namespace
}  // namespace varlo::core::registry
