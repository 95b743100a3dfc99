#include "core/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "varlo_rpc/describe/derive.hpp"

namespace varlo::core::commands {
namespace {

namespace describe = varlo_rpc::describe;

// A type form of the description catalogue as the command list of the typed interface shows it.
std::string shown(const describe::TypeForm& form) {
  using K = describe::TypeForm::Kind;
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
      if (form.identity() == describe::TypeCatalogue::LIST_IDENTITY) return "list of " + shown(form.generics().front());
      return form.identity().substr(form.identity().rfind(':') + 1);
    default:
      return "?";
  }
}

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
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((args += (I ? ", " : "") + std::string(decl.keys[I]) + ": " +
              shown(describe::reference_to<std::tuple_element_t<I, typename D::PageArgs>>(catalogue))),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<typename D::PageArgs>>{});
  std::string supplied;
  for (Supplied s : D::supplied)
    supplied += (supplied.empty() ? "" : ", ") + std::string(supplied_key(s));
  return line + (args.empty() ? "none" : args) + " | " + (supplied.empty() ? "none" : supplied) + " | " +
         FormName<typename D::ResultForm>::text(catalogue);
}

TEST(CommandTable, DeclaresTheFiftyCommandsAsThePageSeesThem) {
  describe::TypeCatalogue catalogue;
  std::vector<std::string> described;
  for_each_command([&](const auto& decl) { described.push_back(describe_command(decl, catalogue)); });
  const std::vector<std::string> expected = {
      "status async | none | daemon | DaemonStatus or error",
      "shutdown async | none | daemon | nothing or error",
      "doctor async | none | daemon | DoctorReport or error",
      "settings_get async | none | daemon | Settings or error",
      "settings_set async | settings: Settings | daemon | Settings or error",
      "ports_listening async | none | daemon | list of ListeningPort or error",
      "signup async | request: SignupRequest | daemon | nothing or error",
      "cloudflared_info async | none | daemon | CloudflaredInfo or error",
      "cloudflared_install async | none | daemon | CloudflaredInfo or error",
      "cloudflared_use async | path: path or null | daemon | CloudflaredInfo or error",
      "sites async | none | daemon | list of Site or error",
      "site async | id: text | daemon | Site or error",
      "site_create async | request: CreateSite | daemon | Site or error",
      "site_update async | id: text, update: UpdateSite | daemon | Site or error",
      "site_start async | id: text | daemon | Site or error",
      "site_stop async | id: text | daemon | Site or error",
      "site_remove async | id: text | daemon | nothing or error",
      "test_target async | target: text | daemon | TargetCheck or error",
      "logs async | query: LogQuery | daemon | list of LogLine or error",
      "keys async | none | daemon | list of ApiKey or error",
      "key_verify async | token: text | daemon | TokenCheck or error",
      "key_add async | request: AddKey | daemon | ApiKey or error",
      "key_replace async | request: AddKey | daemon | ApiKey or error",
      "key_rename async | request: RenameKey | daemon | ApiKey or error",
      "key_remove async | name: text | daemon | nothing or error",
      "domains async | none | daemon | list of DomainGroup or error",
      "local_ca async | none | daemon | LocalCa or error",
      "local_ca_trust async | none | daemon | LocalCa or error",
      "local_ca_remove async | none | daemon | LocalCa or error",
      "skills async | none | daemon | list of AgentSkill or error",
      "skill_text async | none | daemon | text or error",
      "skill_install async | target: SkillTarget | daemon | AgentSkill or error",
      "skill_remove async | target: SkillTarget | daemon | AgentSkill or error",
      "app_edition sync | none | none | Edition",
      "daemon_connection sync | none | daemon | DaemonConnection",
      "daemon_start sync | none | daemon | nothing or error",
      "reveal_daemon_logs sync | none | app | nothing or error",
      "open_folder sync | path: path | app | nothing or error",
      "logs_follow async | query: LogQuery | app, daemon | u32 or error",
      "logs_unfollow sync | follow: u32 | daemon | none",
      "show_main_window sync | to: text or null | app | none",
      "quit_app sync | none | app | none",
      "cli_status sync | none | none | CliInstall",
      "cli_install async | none | none | CliInstall or error",
      "cli_uninstall async | none | none | CliInstall or error",
      "update_check async | none | app, pending | AvailableUpdate or null or error",
      "update_download async | none | app, pending | AvailableUpdate or null or error",
      "update_install async | none | app, pending | nothing or error",
      "update_notify sync | version: text | app | none",
      "update_discard sync | none | app, pending | none",
  };
  EXPECT_EQ(described, expected);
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
