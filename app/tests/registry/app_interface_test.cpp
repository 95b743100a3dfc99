/*
 * Checks the interface description built from the real command dispatcher. It covers each
 * command's name, async flag, arguments, result and doc against the shared command list, the
 * catalogue's records, enumerations and wrappers, and the six events. app_interface builds the
 * interface once per process, and every test reads that one instance. form_text, result_text and
 * arguments_text turn type forms into the short wording the command list uses, so each row
 * compares as plain strings.
 */
#include "core/registry/app_interface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/commands/dispatcher.hpp"
#include "core/registry/command_descriptions.hpp"
#include "support/command_list.hpp"

namespace varlo::core::registry {
namespace {

using describe::TypeForm;
using Kind = TypeForm::Kind;
using Lines = std::vector<std::string>;

const InterfaceBuilder& app_interface() {
  // A function-local static, built on the first call and reused after that. A failed build is
  // reported once as a test failure and leaves a default-constructed InterfaceBuilder in its
  // place.
  static const InterfaceBuilder built = [] {
    auto interface = build_app_interface(commands::dispatch_command);
    if (!interface) ADD_FAILURE() << interface.error();
    return interface ? std::move(*interface) : InterfaceBuilder{};
  }();
  return built;
}

const describe::TypeCatalogue& catalogue() {
  // The catalogue belongs to the shared builder, so lookups in form_text see every record the
  // interface reached.
  return app_interface().catalogue();
}

// A form in the words of the command table: "text", "path or null", "list of Site", "AvailableUpdate or null".
std::string form_text(const TypeForm& form) {
  // Kinds not listed read "other", so a form the table cannot express shows up as a mismatched
  // string.
  switch (form.kind()) {
    case Kind::boolean:
      return "flag";
    case Kind::u32:
      return "u32";
    case Kind::text:
      return "text";
    case Kind::path:
      return "path";
    case Kind::unit:
      return "nothing";
    case Kind::nullable:
      // Recurses into the inner form: a nullable path reads "path or null".
      return form_text(form.inner()) + " or null";
    case Kind::reference:
      // A list reference names its element through its first generic, so a list of Site references
      // reads "list of Site". Other references use the catalogue entry's display name. An identity
      // missing from the catalogue reads "unknown " followed by the identity.
      if (form.identity() == describe::TypeCatalogue::LIST_IDENTITY) return "list of " + form_text(form.generics()[0]);
      if (const auto* entry = catalogue().find(form.identity())) return entry->name;
      return "unknown " + form.identity();
    default:
      return "other";
  }
}

// The result column: "X or error" for the generic result of X and `TunnelError`, "X" for a plain value, "none".
std::string result_text(const CommandDescription& command) {
  // A command with no result form reads "none".
  if (!command.result) return "none";
  const TypeForm& result = *command.result;
  // For the generic result record, generic 1 must be TunnelError and generic 0 gives the value.
  // Result of path and TunnelError reads "path or error". at() throws if the form carries fewer
  // than two generics.
  if (result.kind() == Kind::reference && result.identity() == RESULT_IDENTITY) {
    EXPECT_EQ(form_text(result.generics().at(1)), "TunnelError") << command.name;
    return form_text(result.generics().at(0)) + " or error";
  }
  return form_text(result);
}

std::string arguments_text(const CommandDescription& command) {
  std::string text;
  // Joins "name: form" pairs with ", " in declaration order. A text id and a path folder read "id:
  // text, folder: path".
  for (const auto& [name, form] : command.arguments)
    text.append(text.empty() ? "" : ", ").append(name).append(": ").append(form_text(form));
  // A command with no page arguments reads "none".
  return text.empty() ? "none" : text;
}

// Compares by index, so both the order and the contents must match the list. The message gives the
// 1-based position of the row that differs.
TEST(AppInterface, DescribesTheFiftyCommandsInListOrder) {
  const auto& described = app_interface().command_descriptions();
  const auto table = testing::command_list();
  ASSERT_EQ(described.size(), table.size());
  for (std::size_t i = 0; i < described.size(); ++i) {
    const auto& command = described[i];
    const testing::CommandRow& row = table[i];
    EXPECT_EQ(command.name, row.name) << "#" << i + 1;
    EXPECT_EQ(command.is_async, row.is_async) << row.name;
    EXPECT_EQ(arguments_text(command), row.arguments) << row.name;
    EXPECT_EQ(result_text(command), row.result) << row.name;
    // No command in the app's list carries a deprecation.
    EXPECT_FALSE(command.deprecation) << row.name;
  }
}

TEST(AppInterface, CountsOfRunningAndResultForms) {
  const auto& described = app_interface().command_descriptions();
  auto count = [&](auto predicate) { return std::ranges::count_if(described, predicate); };
  // 39 async plus 11 sync make the 50 commands the list holds.
  EXPECT_EQ(count([](const CommandDescription& c) { return c.is_async; }), 39);
  EXPECT_EQ(count([](const CommandDescription& c) { return !c.is_async; }), 11);

  Lines fallible;
  Lines plain;
  Lines none;
  for (const auto& command : described) {
    // Sorts the commands by the same rule result_text uses. 42 fallible, 3 plain and 5 with no
    // result add up to 50, and the plain and no-result names are expected in list order.
    if (!command.result)
      none.push_back(command.name);
    else if (command.result->kind() == Kind::reference && command.result->identity() == RESULT_IDENTITY)
      fallible.push_back(command.name);
    else
      plain.push_back(command.name);
  }
  EXPECT_EQ(fallible.size(), 42u);
  EXPECT_EQ(plain, (Lines{"app_edition", "daemon_connection", "cli_status"}));
  EXPECT_EQ(none, (Lines{"logs_unfollow", "show_main_window", "quit_app", "update_notify", "update_discard"}));
}

TEST(AppInterface, OnlyPageArgumentsAreDescribed) {
  // The parameters the shell supplies (`app`, `daemon`, `pending`) never appear, and the order is declaration order.
  std::map<std::string, Lines> names;
  // Collects each command's argument names in the order the descriptions hold them.
  for (const auto& command : app_interface().command_descriptions())
    for (const auto& [name, form] : command.arguments)
      names[command.name].push_back(name);
  // status has no page arguments, so it never gets a map entry. The names[...] lookups below would
  // insert an empty list for a missing command, which then fails its comparison.
  EXPECT_FALSE(names.contains("status"));
  EXPECT_EQ(names["logs_follow"], Lines{"query"});
  EXPECT_EQ(names["site_update"], (Lines{"id", "update"}));
  // Every command is checked so that no parameter the shell supplies leaks into the page's
  // arguments.
  for (const auto& [command, arguments] : names)
    for (const auto& supplied : {"app", "daemon", "pending"})
      EXPECT_EQ(std::ranges::count(arguments, supplied), 0) << command;
}

TEST(AppInterface, NullableArgumentsAreMarkedAndOthersAreNot) {
  // Keeps only each command's first argument. emplace ignores a repeated name.
  std::map<std::string, TypeForm> first_argument;
  for (const auto& command : app_interface().command_descriptions())
    if (!command.arguments.empty()) first_argument.emplace(command.name, command.arguments.front().second);
  // An absent-able path is wrapped in nullable, while open_folder's path stays a plain primitive.
  EXPECT_EQ(first_argument.at("cloudflared_use"), TypeForm::nullable(TypeForm::primitive(Kind::path)));
  EXPECT_EQ(first_argument.at("open_folder"), TypeForm::primitive(Kind::path));
  EXPECT_EQ(first_argument.at("show_main_window"), TypeForm::nullable(TypeForm::primitive(Kind::text)));
}

TEST(AppInterface, DocTextsKeepTheirLeadingBlanks) {
  // Docs keep the leading blank of each source line, and embedded line breaks stay as written.
  const std::map<std::string, std::string> docs = {
      {"daemon_start",
       " Starts the daemon with the bundled `varlo` and connects; progress arrives as `DaemonConnection`."},
      {"logs_follow",
       " Starts a `subscribe_logs` relay; lines arrive as `FollowedLog` events tagged with the returned id."},
      {"show_main_window", " Shows and focuses the main window, optionally navigating it to an app route."},
      {"quit_app", " Quit from the menu bar popover: same as Quit in the tray menu."},
      {"cli_install", " Links the bundled `varlo` onto PATH (macOS asks for an administrator password once)."},
      {"update_check", " Looks for a newer version without downloading it. `None` when this one is current."},
      {"update_download",
       " \"Install updates automatically\": downloads the version the last check found, in the\n"
       " background. It then installs when Varlo quits, or from \"Restart to Update\"."},
      {"update_install",
       " \"Update\": downloads the version the last check found (progress arrives as `UpdateProgress`)\n"
       " unless it is downloaded already, stops every site as quitting does, installs it (the updater\n"
       " checks its signature) and starts the new version. On failure the sites come back and the\n"
       " error says what went wrong; pressing Update again retries."},
      {"update_notify", " One system notification for a newly found version; the window remembers which it showed."},
      {"update_discard", " Drops a background download (the person turned automatic installs off)."},
  };
  for (const auto& command : app_interface().command_descriptions()) {
    auto doc = docs.find(command.name);
    // Commands not in the map must have an empty doc, so a doc added anywhere needs an entry here.
    EXPECT_EQ(command.doc, doc == docs.end() ? "" : doc->second) << command.name;
  }
}

TEST(AppInterface, NameTableHoldsEveryNameTwiceInListOrder) {
  const auto table = testing::command_list();
  // For every pair, the declared name and the page name equal the list's name, so CommandSet
  // applies no renames for the app.
  ASSERT_EQ(COMMAND_NAME_PAIRS.size(), table.size());
  for (std::size_t i = 0; i < COMMAND_NAME_PAIRS.size(); ++i) {
    EXPECT_EQ(COMMAND_NAME_PAIRS[i].declared, table[i].name);
    EXPECT_EQ(COMMAND_NAME_PAIRS[i].page, table[i].name);
  }
}

TEST(AppInterface, ARecordReachedManyTimesIsEnteredOnce) {
  // Each name must occur once among the identities, looked up by display name. find() is
  // dereferenced directly, so every identity has to resolve in the catalogue.
  const auto& identities = catalogue().identities();
  for (const auto& name : {"SkillTarget", "AgentSkill", "ConnectionState", "DaemonConnection", "TunnelError", "Result"})
    EXPECT_EQ(
        std::ranges::count_if(identities, [&](const std::string& id) { return catalogue().find(id)->name == name; }), 1)
        << name;
  // `skill_install` and `skill_remove` share their argument and result types.
  const auto& described = app_interface().command_descriptions();
  // Indices 31 and 32, the 32nd and 33rd rows of the list. Reordering the list moves these
  // positions.
  EXPECT_EQ(described[31].arguments, described[32].arguments);
  EXPECT_EQ(described[31].result, described[32].result);
}

TEST(AppInterface, TheGenericResultRecordHasTwoParametersAndTwoVariants) {
  const auto* result = catalogue().find(RESULT_IDENTITY);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->name, "Result");
  EXPECT_EQ(result->generic_parameters, (Lines{"T", "E"}));
  // std::get throws if the entry is not an enumeration, which fails the test.
  const auto& definition = std::get<describe::EnumDefinition>(*result->definition);
  ASSERT_EQ(definition.variants.size(), 2u);
  const std::pair<std::string, std::string> expected[] = {{"Ok", "T"}, {"Err", "E"}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(definition.variants[i].first, expected[i].first);
    // Each variant has one unnamed field typed by its own generic: Ok carries T and Err carries E.
    const auto& fields = std::get<describe::VariantDescription::Unnamed>(definition.variants[i].second.fields);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].type, TypeForm::generic(expected[i].second));
  }
}

struct RecordCase {
  std::string identity;
  std::string name;
  std::string doc;
};

// The app's own records: each under its module path, with its doc as declared.
TEST(AppInterface, TheAppsOwnRecordsShareTheCatalogue) {
  // Identity is module path plus type name. Docs keep their leading blank, and undocumented
  // records expect an empty doc. None of these records may be generic or deprecated.
  const RecordCase cases[] = {
      {"varlo_desktop_lib::shell::Navigate", "Navigate",
       " Asks the main window to navigate to an app route (from the tray or the menu bar popover)."},
      {"varlo_desktop_lib::updater::AvailableUpdate", "AvailableUpdate",
       " A version newer than this one, from the signed manifest."},
      {"varlo_desktop_lib::desktop::Edition", "Edition",
       " Which build this is. The Mac App Store edition hides what its sandbox does not allow."},
      {"varlo_desktop_lib::updater::UpdateProgress", "UpdateProgress",
       " How much of the update Update has downloaded so far."},
      {"varlo_desktop_lib::daemon::ConnectionState", "ConnectionState", ""},
      {"varlo_desktop_lib::updater::UpdateRequested", "UpdateRequested",
       " \"Update to <version>\u2026\" in the tray menu: the main window runs its Update button."},
      {"varlo_desktop_lib::daemon::DaemonConnection", "DaemonConnection",
       " Connection to the daemon changed. The UI shows the \"Daemon not running\" banner on `down`."},
      {"varlo_desktop_lib::desktop::CliState", "CliState", ""},
      {"varlo_desktop_lib::daemon::DaemonEvent", "DaemonEvent",
       " One push event from the daemon's `subscribe_events`."},
      {"varlo_desktop_lib::desktop::CliInstall", "CliInstall", ""},
      {"varlo_desktop_lib::daemon::FollowedLog", "FollowedLog", " One line from a `logs_follow` subscription."},
  };
  for (const auto& c : cases) {
    const auto* entry = catalogue().find(c.identity);
    ASSERT_NE(entry, nullptr) << c.identity;
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->doc, c.doc) << c.name;
    EXPECT_TRUE(entry->generic_parameters.empty()) << c.name;
    EXPECT_FALSE(entry->deprecation) << c.name;
  }
}

// Looks up a record's field by name. The identity must be in the catalogue and be a record
// definition, or std::get throws.
const describe::FieldDescription& field_of(std::string_view identity, std::string_view name) {
  const auto& record = std::get<describe::RecordDefinition>(*catalogue().find(identity)->definition);
  auto found = std::ranges::find_if(record.fields, [&](const auto& f) { return f.first == name; });
  EXPECT_NE(found, record.fields.end()) << name;
  return found->second;
}

TEST(AppInterface, AbsentValuesOfTheAppsRecordsAreMarkedNullable) {
  using describe::AttributeRole;
  // These fields may be absent. Each must be nullable in type and carry the nullable attribute. It
  // must also have no skip-when-absent attribute and not be optional, so it stays in the
  // description as a present, nullable value.
  const std::pair<std::string, std::string> nullable[] = {
      {"varlo_desktop_lib::daemon::DaemonConnection", "error"},
      {"varlo_desktop_lib::desktop::CliInstall", "link"},
      {"varlo_desktop_lib::desktop::CliInstall", "target"},
      {"varlo_desktop_lib::updater::AvailableUpdate", "notes"},
  };
  for (const auto& [identity, name] : nullable) {
    const auto& field = field_of(identity, name);
    EXPECT_EQ(field.type.kind(), Kind::nullable) << name;
    EXPECT_NE(field.attributes.find(AttributeRole::nullable), nullptr) << name;
    EXPECT_EQ(field.attributes.find(AttributeRole::skip_when_absent), nullptr) << name;
    EXPECT_FALSE(field.optional) << name;
  }
  // A plain field's doc is kept, and the followed log line refers to the rpc layer's LogLine
  // record rather than copying it.
  EXPECT_EQ(field_of("varlo_desktop_lib::updater::AvailableUpdate", "downloaded").doc,
            " Already downloaded in the background: it installs when Varlo quits.");
  EXPECT_EQ(field_of("varlo_desktop_lib::daemon::FollowedLog", "line").type,
            TypeForm::reference("varlo_rpc::types::LogLine"));
}

TEST(AppInterface, EnumerationsKeepTheirVariantsAndTheOneVariantDoc) {
  // Each variant is paired with its doc. Only CliState's OtherBinary has one.
  const std::pair<std::string, std::vector<std::pair<std::string, std::string>>> cases[] = {
      {"varlo_desktop_lib::desktop::Edition", {{"Direct", ""}, {"AppStore", ""}}},
      {"varlo_desktop_lib::daemon::ConnectionState", {{"Connected", ""}, {"Connecting", ""}, {"Down", ""}}},
      {"varlo_desktop_lib::desktop::CliState",
       {{"Installed", ""},
        {"NotInstalled", ""},
        {"OtherBinary", " Something else, for example a package-manager install, already holds the path."},
        {"Unsupported", ""}}},
  };
  for (const auto& [identity, variants] : cases) {
    const auto& definition = std::get<describe::EnumDefinition>(*catalogue().find(identity)->definition);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [name, variant] : definition.variants)
      got.emplace_back(name, variant.doc);
    EXPECT_EQ(got, variants) << identity;
    // Both the writing and the reading rename-all attributes must be snake_case. find() is
    // dereferenced, so both attributes have to exist.
    EXPECT_EQ(std::get<std::string>(definition.attributes.find(describe::AttributeRole::rename_all_writing)->value),
              "snake_case");
    EXPECT_EQ(std::get<std::string>(definition.attributes.find(describe::AttributeRole::rename_all_reading)->value),
              "snake_case");
  }
}

TEST(AppInterface, WrappersReferToTheRecordTheyCarry) {
  const std::pair<std::string, std::string> cases[] = {
      {"varlo_desktop_lib::updater::UpdateProgress", "varlo_rpc::types::DownloadProgress"},
      {"varlo_desktop_lib::daemon::DaemonEvent", "varlo_rpc::types::Event"},
  };
  for (const auto& [identity, wrapped] : cases) {
    // A wrapper's single field refers to the carried type, and that type must itself be in the
    // catalogue.
    const auto& definition = std::get<describe::WrapperDefinition>(*catalogue().find(identity)->definition);
    EXPECT_EQ(definition.field.type, TypeForm::reference(wrapped)) << identity;
    EXPECT_NE(catalogue().find(wrapped), nullptr) << wrapped;
  }
}

TEST(AppInterface, SixEventsInNameOrderWithDistinctPayloads) {
  Lines names;
  Lines payloads;
  std::vector<std::type_index> identities;
  // Events come out in name order.
  for (const auto& [name, event] : app_interface().event_descriptions()) {
    names.push_back(name);
    payloads.push_back(form_text(event.type));
    // Collects distinct payload types. Six of them means no two events share a payload type.
    if (std::ranges::find(identities, event.payload) == identities.end()) identities.push_back(event.payload);
  }
  EXPECT_EQ(names, (Lines{"daemon-connection", "daemon-event", "followed-log", "navigate", "update-progress",
                          "update-requested"}));
  EXPECT_EQ(payloads,
            (Lines{"DaemonConnection", "DaemonEvent", "FollowedLog", "Navigate", "UpdateProgress", "UpdateRequested"}));
  EXPECT_EQ(identities.size(), 6u);
  // The app's interface carries no plugin name.
  EXPECT_FALSE(app_interface().plugin_name());
}

}  // namespace
}  // namespace varlo::core::registry
