/*
 * Checks the compile-time command table against a written command list. Each declaration is
 * rendered as "name sync|async | page arguments | supplied | result", with type forms drawn from
 * one description catalogue, and the sequence must equal the list's rows in order. The same
 * catalogue, filled as a side effect of rendering, must then hold the nested records. The doc
 * texts of the documented commands are checked for count, order, content and a leading blank on
 * every line.
 */
#include "core/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/command_list.hpp"
#include "varlo_rpc/describe/derive.hpp"

namespace varlo::core::commands {
namespace {

namespace describe = varlo_rpc::describe;

// A type form of the description catalogue as the command list of the typed interface shows it.
std::string shown(const describe::TypeForm& form) {
  using K = describe::TypeForm::Kind;
  // Kinds not listed show as "?", so an unhandled kind fails the comparison instead of the build.
  switch (form.kind()) {
    case K::text:
      return "text";
    case K::path:
      return "path";
    case K::u32:
      return "u32";
    case K::nullable:
      return shown(form.inner()) + " or null";
    case K::reference:
      // A list identity is shown through its first generic, e.g. a list of a record shows as "list
      // of " and the record's short name.
      if (form.identity() == describe::TypeCatalogue::LIST_IDENTITY) return "list of " + shown(form.generics().front());
      // Only the part after the last colon is kept, so "varlo_rpc::types::SkillTarget" gives
      // "SkillTarget"; with no colon, rfind gives npos, npos + 1 wraps to 0, and the whole
      // identity is kept.
      return form.identity().substr(form.identity().rfind(':') + 1);
    default:
      return "?";
  }
}

// Left undefined, so a result form with no specialisation below stops the build.
template <class Form>
struct FormName;
template <class T>
struct FormName<Fallible<T>> {
  static std::string text(describe::TypeCatalogue& catalogue) {
    if constexpr (std::is_void_v<T>)
      return "nothing or error";
    else
      return shown(describe::reference_to<T>(catalogue)) + " or error";
  }
};
template <class T>
struct FormName<Plain<T>> {
  static std::string text(describe::TypeCatalogue& catalogue) { return shown(describe::reference_to<T>(catalogue)); }
};
template <>
struct FormName<NoResult> {
  static std::string text(describe::TypeCatalogue&) { return "none"; }
};

// One command as a describing step reads it from its declaration: "# name runs | page arguments | supplied |
// result".
template <class D>
std::string describe_command(const D& decl, describe::TypeCatalogue& catalogue) {
  std::string line = std::string(decl.name) + (D::is_async ? " async | " : " sync | ");
  std::string args;
  // The immediately invoked template lambda folds over one index per page argument, joining key
  // and type form; ", " is added only from the second on, so two arguments give "k0: T0, k1: T1".
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((args += (I ? ", " : "") + std::string(decl.keys[I]) + ": " +
              shown(describe::reference_to<std::tuple_element_t<I, typename D::PageArgs>>(catalogue))),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<typename D::PageArgs>>{});
  std::string supplied;
  // Supplied keys are joined the same way; both joins show "none" when empty.
  for (Supplied s : D::supplied)
    supplied += (supplied.empty() ? "" : ", ") + std::string(supplied_key(s));
  return line + (args.empty() ? "none" : args) + " | " + (supplied.empty() ? "none" : supplied) + " | " +
         FormName<typename D::ResultForm>::text(catalogue);
}

TEST(CommandTable, DeclaresTheFiftyCommandsAsThePageSeesThem) {
  describe::TypeCatalogue catalogue;
  std::vector<std::string> described;
  // The calls to reference_to in describe_command are what fill the catalogue checked below.
  for_each_command([&](const auto& decl) { described.push_back(describe_command(decl, catalogue)); });
  std::vector<std::string> expected;
  for (const auto& row : testing::command_list())
    expected.push_back(std::string(row.name) + (row.is_async ? " async | " : " sync | ") + std::string(row.arguments) +
                       " | " + std::string(row.supplied) + " | " + std::string(row.result));
  EXPECT_EQ(described, expected);
  // The set is as large as the array only when no name repeats.
  EXPECT_EQ(std::set<std::string_view>(COMMAND_NAMES.begin(), COMMAND_NAMES.end()).size(), COMMAND_NAMES.size());
  // Every record an argument or a result reaches is described once, the records inside them included.
  for (const char* identity :
       {"varlo_rpc::types::SkillTarget", "varlo_rpc::types::AgentSkill", "varlo_desktop_lib::daemon::DaemonConnection",
        "varlo_desktop_lib::daemon::ConnectionState", "varlo_desktop_lib::updater::AvailableUpdate",
        "varlo_desktop_lib::desktop::CliState"})
    EXPECT_NE(catalogue.find(identity), nullptr) << identity;
}

TEST(CommandTable, CarriesTheDocTextsWithTheirLeadingBlanks) {
  std::vector<std::pair<std::string, std::string>> docs;
  for_each_command([&](const auto& decl) {
    if (!decl.doc.empty()) docs.emplace_back(decl.name, decl.doc);
  });
  // Docs are gathered in declaration order, so indexes 0 and 6 are positions among the documented
  // commands.
  ASSERT_EQ(docs.size(), 10u);
  EXPECT_EQ(docs[0], (std::pair<std::string, std::string>{
                         "daemon_start",
                         " Starts the daemon with the bundled `varlo` and connects; progress arrives as "
                         "`DaemonConnection`."}));
  EXPECT_EQ(docs[6].first, "update_download");
  EXPECT_EQ(docs[6].second,
            " \"Install updates automatically\": downloads the version the last check found, in the\n"
            " background. It then installs when Varlo quits, or from \"Restart to Update\".");
  for (const auto& [name, doc] : docs) {
    std::size_t at = 0;
    // Checks the first character and the one after each newline; ++at is never zero here because
    // at was just found not to be npos.
    do {
      EXPECT_EQ(doc[at], ' ') << name;
      at = doc.find('\n', at);
    } while (at != std::string::npos && ++at);
  }
  std::vector<std::string> names;
  for (const auto& [name, doc] : docs)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"daemon_start", "logs_follow", "show_main_window", "quit_app",
                                             "cli_install", "update_check", "update_download", "update_install",
                                             "update_notify", "update_discard"}));
}

}  // namespace
}  // namespace varlo::core::commands
