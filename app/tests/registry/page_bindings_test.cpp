/*
 * Checks the generator that turns command descriptions and declared events into the page's
 * TypeScript bindings. The sample records and enum are declared with the json helpers, and the
 * generator reads them back through a type catalogue. sample_bindings passes a command set and one
 * Navigate event through an InterfaceBuilder into page_bindings. It returns the generated text, or
 * the error prefixed with "failed: ". Most tests look for exact fragments of that text, so any
 * change in spacing, order or escaping of the output breaks them.
 */
#include "page_bindings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/registry/command_descriptions.hpp"
#include "core/shell/page_events.hpp"

// Records of a small interface, declared the way the app declares its own.
namespace sample {

namespace json = varlo_rpc::json;

enum class Mood : std::uint8_t { Calm, RatherBusy };

constexpr auto enum_decl(std::type_identity<Mood>) {
  // The generated union uses the wire names, not the C++ names, which gives "calm" |
  // "rather_busy".
  return json::enumeration<Mood>("Mood", "sample", "")
      .with(json::variant("Calm", "calm"), json::variant("RatherBusy", "rather_busy"));
}

struct Desk {
  std::string label;
  std::optional<std::string> note;              // left out when absent
  std::optional<std::filesystem::path> drawer;  // written as null when absent
  std::vector<Mood> moods;
  bool tidy = true;  // defaulted: always written
  bool operator==(const Desk&) const = default;
};

constexpr auto record_decl(std::type_identity<Desk>) {
  return json::record<Desk>("Desk", "sample", " A desk.\n It has */ in its doc.")
      .with(json::required_field("label", &Desk::label, " What it says on it."),
            json::optional_field("note", &Desk::note), json::nullable_field("drawer", &Desk::drawer),
            json::required_field("moods", &Desk::moods), json::defaulted_field("tidy", &Desk::tidy));
}

// Another record that a careless module also calls "Desk".
struct OtherDesk {
  std::string label;
  bool operator==(const OtherDesk&) const = default;
};

constexpr auto record_decl(std::type_identity<OtherDesk>) {
  // This record reuses the name Desk in another namespace. A catalogue that reaches both records
  // holds two with one name, which clashing_commands uses to provoke the error.
  return json::record<OtherDesk>("Desk", "sample::other", "").with(json::required_field("label", &OtherDesk::label));
}

}  // namespace sample

namespace varlo::core::bindings {
namespace {

namespace describe = varlo_rpc::describe;
using registry::CommandDescription;

// The dispatcher is never run, because page_bindings reads only the descriptions.
bool no_dispatch(const commands::App&, commands::Invocation&) {
  return false;
}

CommandDescription command(std::string name, std::optional<describe::TypeForm> result,
                           std::vector<std::pair<std::string, describe::TypeForm>> arguments = {},
                           std::string doc = {}) {
  CommandDescription described;
  described.name = std::move(name);
  described.arguments = std::move(arguments);
  described.result = std::move(result);
  described.doc = std::move(doc);
  return described;
}

// Every type form comes from the one catalogue passed in, so any record or enum it reaches is
// registered where the generator looks. fallible wraps a value with TunnelError into a result
// reference. Fallible commands come out as call<T> and the others as callPlain<T>. A void value
// and a missing result both become null.
std::vector<CommandDescription> sample_commands(describe::TypeCatalogue& catalogue) {
  auto error = [&] { return describe::type_reference<varlo_rpc::TunnelError>(catalogue); };
  auto fallible = [&](describe::TypeForm value) { return registry::result_reference(catalogue, value, error()); };
  return {
      command("desk_move", fallible(registry::value_form<void>(catalogue)),
              {{"desk_id", describe::reference_to<std::string>(catalogue)},
               {"to", describe::reference_to<std::optional<std::string>>(catalogue)}},
              " Moves a desk."),
      command("desks", fallible(describe::reference_to<std::vector<std::optional<sample::Desk>>>(catalogue))),
      command("desk_mood", describe::reference_to<sample::Mood>(catalogue)),
      command("desk_forget", std::nullopt, {{"id", describe::reference_to<std::uint32_t>(catalogue)}}),
  };
}

std::vector<CommandDescription> clashing_commands(describe::TypeCatalogue& catalogue) {
  return {command("a", describe::reference_to<sample::Desk>(catalogue)),
          command("b", describe::reference_to<sample::OtherDesk>(catalogue))};
}

// On failure the text is "failed: " plus the generator's message, which
// TwoRecordsOfOneNameCannotBeWritten compares in full.
std::string sample_bindings(registry::DescribeCommands commands) {
  registry::InterfaceBuilder interface;
  EXPECT_TRUE(interface.commands(registry::CommandSet(no_dispatch, {}, commands)));
  interface.events(registry::collect_events(std::vector{registry::declare_event<shell::Navigate>()}).value());
  auto bindings = page_bindings(interface);
  return bindings ? *bindings : "failed: " + bindings.error();
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(PageBindings, RecordsMembersAndUnions) {
  const std::string bindings = sample_bindings(&sample_commands);
  const std::string_view desk = R"(/**
 * A desk.
 * It has *\/ in its doc.
 */
export interface Desk {
  /** What it says on it. */
  label: string;
  note?: string;
  drawer: string | null;
  moods: Mood[];
  tidy: boolean;
}
)";
  EXPECT_TRUE(contains(bindings, desk)) << bindings;
  EXPECT_TRUE(contains(bindings, "\nexport type Mood = \"calm\" | \"rather_busy\";\n")) << bindings;
  // The generic result is the page's own envelope, never a record of the file.
  EXPECT_FALSE(contains(bindings, "Result =")) << bindings;
  EXPECT_FALSE(contains(bindings, "interface Result")) << bindings;
}

TEST(PageBindings, CommandsByResultForm) {
  const std::string bindings = sample_bindings(&sample_commands);
  // Parameters are renamed to lower camel case, but the wire keys keep their snake_case, so
  // desk_id becomes "desk_id: deskId" while "to" stays shorthand. An optional argument becomes
  // "string | null", a vector of optional Desk becomes "(Desk | null)[]", and uint32_t becomes
  // "number".
  const std::string_view commands = R"(export const commands = {
  /** Moves a desk. */
  deskMove: (deskId: string, to: string | null) => call<null>("desk_move", { desk_id: deskId, to }),
  desks: () => call<(Desk | null)[]>("desks", {}),
  deskMood: () => callPlain<Mood>("desk_mood", {}),
  deskForget: (id: number) => callPlain<null>("desk_forget", { id }),
};
)";
  EXPECT_TRUE(contains(bindings, commands)) << bindings;
  EXPECT_TRUE(contains(bindings, "export const events = {\n  navigate: eventBinding<Navigate>(\"navigate\"),\n};\n"))
      << bindings;
}

TEST(PageBindings, TwoRecordsOfOneNameCannotBeWritten) {
  EXPECT_EQ(sample_bindings(&clashing_commands), "failed: two records are named Desk; the page cannot tell them apart");
}

TEST(PageBindings, NamesInThePagesCases) {
  // lower_camel breaks words at both "_" and "-" and capitalises each later word. snake_case puts
  // "_" before every capital but the first and lower-cases the result.
  const std::pair<std::string_view, std::string_view> camel[] = {
      {"status", "status"},
      {"site_start", "siteStart"},
      {"local_ca_trust", "localCaTrust"},
      {"daemon-connection", "daemonConnection"},
      {"update-requested", "updateRequested"},
  };
  for (const auto& [name, expected] : camel)
    EXPECT_EQ(lower_camel(name), expected);
  const std::pair<std::string_view, std::string_view> snake[] = {
      {"Direct", "direct"},
      {"AppStore", "app_store"},
      {"NotInstalled", "not_installed"},
      {"DetectedNotInstalled", "detected_not_installed"},
      {"ClaudeCode", "claude_code"},
  };
  for (const auto& [name, expected] : snake)
    EXPECT_EQ(snake_case(name), expected);
}

}  // namespace
}  // namespace varlo::core::bindings
