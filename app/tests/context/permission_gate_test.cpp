/*
 * Checks the gate that decides whether a page may call a command. admit_page_call weighs the
 * calling window's label, the page's URL and the command name against a permission table. It
 * either admits the call as one of the app's own commands or as a facility command written
 * plugin:facility|command, or refuses it with the ACL message. Further tests cover recognising the
 * app's own origin, the opener facility's URL scope, the not-found message and glob matching.
 */
#include "core/context/permission_gate.hpp"

#include <string>

#include <gtest/gtest.h>

namespace varlo::core {
namespace {

constexpr std::string_view APP_PAGE = "varlo://localhost/";
constexpr std::string_view POPOVER_PAGE = "varlo://localhost/menubar";

// The refusal text every denied call gets, naming the command as given.
std::string acl(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// "own", "facility" or the refusal text.
std::string outcome(const config::PermissionTable& table, const PageCall& call) {
  auto admitted = admit_page_call(table, call);
  if (!admitted) return admitted.error();
  return admitted->kind == CommandKind::own ? "own" : "facility";
}

struct GateCase {
  std::string_view window;
  std::string_view page;
  std::string_view command;
  std::string expected;
};

TEST(PermissionGateTest, AdmitsByWindowOriginAndCommand) {
  // Each case lists the window label, page URL, command and expected outcome.
  const GateCase cases[] = {
      // The popover sizes itself; the main window may not.
      {"menubar", POPOVER_PAGE, "plugin:window|set_size", "facility"},
      {"main", APP_PAGE, "plugin:window|set_size", acl("plugin:window|set_size")},
      // Main window only.
      {"main", APP_PAGE, "plugin:window|start_dragging", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:window|start_dragging", acl("plugin:window|start_dragging")},
      {"main", APP_PAGE, "plugin:autostart|enable", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:autostart|enable", acl("plugin:autostart|enable")},
      {"main", APP_PAGE, "plugin:dialog|save", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:dialog|save", acl("plugin:dialog|save")},
      {"main", APP_PAGE, "plugin:fs|write_file", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:fs|write_file", acl("plugin:fs|write_file")},
      {"menubar", POPOVER_PAGE, "plugin:fs|open", acl("plugin:fs|open")},
      {"menubar", POPOVER_PAGE, "plugin:fs|write", acl("plugin:fs|write")},
      // Both windows.
      {"main", APP_PAGE, "plugin:opener|open_url", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:opener|open_url", "facility"},
      {"main", APP_PAGE, "plugin:window|internal_toggle_maximize", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:window|internal_toggle_maximize", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:clipboard-manager|write_text", "facility"},
      {"menubar", POPOVER_PAGE, "plugin:log|log", "facility"},
      // Neither window.
      {"main", APP_PAGE, "plugin:dialog|message", acl("plugin:dialog|message")},
      {"menubar", POPOVER_PAGE, "plugin:dialog|message", acl("plugin:dialog|message")},
      {"main", APP_PAGE, "plugin:notification|notify", acl("plugin:notification|notify")},
      {"main", APP_PAGE, "plugin:fs|read_file", acl("plugin:fs|read_file")},
      {"main", APP_PAGE, "plugin:window|close", acl("plugin:window|close")},
      {"main", APP_PAGE, "plugin:opener|open_path", acl("plugin:opener|open_path")},
      // Unknown facility commands and malformed names are refused, never passed on.
      {"main", APP_PAGE, "plugin:nope|run", acl("plugin:nope|run")},
      {"main", APP_PAGE, "plugin:window", acl("plugin:window")},
      {"main", APP_PAGE, "plugin:", acl("plugin:")},
      // A window the table does not know, or a label that only resembles a known one.
      {"settings", APP_PAGE, "plugin:log|log", acl("plugin:log|log")},
      {"mainx", APP_PAGE, "plugin:log|log", acl("plugin:log|log")},
      // Own commands pass from the app's own page in any window, known or not; the dispatcher answers unknown ones.
      {"main", APP_PAGE, "site_start", "own"},
      {"menubar", POPOVER_PAGE, "site_start", "own"},
      {"main", "varlo://localhost/?dialog=settings", "quit_app", "own"},
      {"main", APP_PAGE, "no_such_command", "own"},
      {"main", APP_PAGE, "Plugin:log|log", "own"},
      // A page of another origin may call nothing.
      {"main", "https://example.com/", "site_start", acl("site_start")},
      {"menubar", "https://example.com/", "plugin:log|log", acl("plugin:log|log")},
      {"main", "varlo://localhost.example.com/", "site_start", acl("site_start")},
      {"main", "varlo://localhost:8080/", "plugin:log|log", acl("plugin:log|log")},
      {"main", "varlo://user@localhost/", "site_start", acl("site_start")},
      {"main", "http://localhost/", "site_start", acl("site_start")},
      {"main", "", "site_start", acl("site_start")},
  };
  for (const auto& c : cases) {
    // The product's own permission table decides every case.
    EXPECT_EQ(outcome(config::permission_table(), {c.window, c.page, c.command}), c.expected)
        << c.window << " " << c.page << " " << c.command;
  }
}

TEST(PermissionGateTest, NamesTheFacilityAndCommandOfAnAdmittedCall) {
  // An admitted facility call is split at the colon and bar into facility "window" and command
  // "set_size".
  auto facility = admit_page_call(config::permission_table(), {"menubar", POPOVER_PAGE, "plugin:window|set_size"});
  ASSERT_TRUE(facility);
  EXPECT_EQ(facility->kind, CommandKind::facility);
  EXPECT_EQ(facility->facility, "window");
  EXPECT_EQ(facility->command, "set_size");

  // An own command keeps its full name and has an empty facility.
  auto own = admit_page_call(config::permission_table(), {"main", APP_PAGE, "site_start"});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->kind, CommandKind::own);
  EXPECT_EQ(own->facility, "");
  EXPECT_EQ(own->command, "site_start");
}

TEST(PermissionGateTest, AnUnknownAdmittedCommandIsNotFound) {
  // The text for an admitted own command that has no handler.
  EXPECT_EQ(command_not_found("no_such_command"), "Command no_such_command not found");
}

// With a manifest of its own the app's commands need grants too, and a denial outweighs a grant.
TEST(PermissionGateTest, OwnManifestAndDenialsFollowTheTable) {
  static constexpr config::CommandGrant MAIN[] = {{"main"}};
  static constexpr config::CommandGrant ANY[] = {{"*"}};
  static constexpr config::CommandEntry ALLOWED[] = {{"plugin:log|log", ANY}, {"site_start", MAIN}};
  static constexpr config::CommandEntry DENIED[] = {{"plugin:log|log", MAIN}};
  // Allowed and denied entries each list the windows they apply to; "*" grants every window.
  const config::PermissionTable table{ALLOWED, DENIED, {}, true};

  // site_start is granted to main only, so menubar is refused. site_stop has no entry, so even
  // main is refused.
  EXPECT_EQ(outcome(table, {"main", APP_PAGE, "site_start"}), "own");
  EXPECT_EQ(outcome(table, {"menubar", POPOVER_PAGE, "site_start"}), acl("site_start"));
  EXPECT_EQ(outcome(table, {"main", APP_PAGE, "site_stop"}), acl("site_stop"));
  // plugin:log|log is granted to any window but denied for main, so main is refused and menubar
  // admitted.
  EXPECT_EQ(outcome(table, {"main", APP_PAGE, "plugin:log|log"}), acl("plugin:log|log"));
  EXPECT_EQ(outcome(table, {"menubar", POPOVER_PAGE, "plugin:log|log"}), "facility");
}

TEST(PermissionGateTest, RecognisesTheAppsOwnPage) {
  struct Case {
    std::string_view url;
    bool own;
  };
  // Only the exact lowercase scheme and host, with no port or user, followed by nothing or by a
  // path, query or fragment, count as the app's page.
  const Case cases[] = {
      {"varlo://localhost", true},         {"varlo://localhost/", true},   {"varlo://localhost/menubar", true},
      {"varlo://localhost?x", true},       {"varlo://localhost#x", true},  {"varlo://localhost.evil/", false},
      {"varlo://localhost:1/", false},     {"varlo://localhostx/", false}, {"varlo://LOCALHOST/", false},
      {"VARLO://localhost/", false},       {"https://localhost/", false},  {"http://varlo.invalid/", false},
      {"varlo://other@localhost/", false}, {"varlo:/localhost/", false},   {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_app_page(c.url), c.own) << c.url;
}

TEST(PermissionGateTest, OpenerScopeAdmitsWebMailAndTelephoneAddresses) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  // Only http, https, mailto and tel, in lowercase at the very start, are in scope. Other schemes,
  // upper case, a leading space and the app's own scheme are not.
  const Case cases[] = {
      {"https://example.com/path?q=1", true},
      {"http://127.0.0.1:3000/", true},
      {"mailto:support@example.com", true},
      {"tel:+15550100", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"HTTPS://example.com/", false},
      {" https://example.com/", false},
      {"varlo://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(global_scope_allows(config::permission_table(), "opener", c.url), c.allowed) << c.url;
  }
  // The fs facility has no global scope admitting this web address.
  EXPECT_FALSE(global_scope_allows(config::permission_table(), "fs", "https://example.com/"));
}

TEST(PermissionGateTest, GlobMatching) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  // A pattern must match the whole text. * matches any run, even an empty one or one with slashes,
  // ? matches exactly one character, and every other character matches only itself, so a literal *
  // in the text is matched by the pattern's *.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "menubar", false},
      {"main", "mai", false},
      {"main", "main2", false},
      {"*", "", true},
      {"*", "a/b/c", true},
      {"**", "x", true},
      {"a*", "a", true},
      {"a*b*c", "a_b_b_c", true},
      {"a*b*c", "a_c_b", false},
      {"*.js", "x.jsx", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "", false},
      {"a*b", "a*b", true},
      {"a*", "b*", false},
      {"http://*", "http://a", true},
      {"http://*", "https://a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace varlo::core
