/*
 * Checks the permission table only through its public accessor: the number, order and uniqueness
 * of the allowed keys, how many keys of each facility go to each window set, the grants of chosen
 * commands, commands that must be absent, and the opener's scope. windows_of flattens one entry's
 * grants into a comma-joined label string, and every comparison of which windows a key reaches is
 * made against that text. find looks keys up one at a time for the row and absence tests.
 */
#include "varlo_config/permission_table.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace varlo::config {
namespace {

// The windows of one key's grants, in order: "main,menubar", "main" or "menubar".
std::string windows_of(const CommandEntry& entry) {
  // A separator goes in only after the first label: grants {main, menubar} give "main,menubar",
  // and a single grant gives just its label.
  std::string out;
  for (const auto& grant : entry.grants)
    out += (out.empty() ? "" : ",") + std::string(grant.window_pattern);
  return out;
}

// A linear search that does not rely on the sorted order, so lookups still work while the order
// test is failing; it returns null when the key is absent.
const CommandEntry* find(std::string_view key) {
  const auto& allowed = permission_table().allowed_commands;
  auto it = std::ranges::find(allowed, key, &CommandEntry::key);
  return it != allowed.end() ? &*it : nullptr;
}

TEST(PermissionTableTest, ListsEachKeyOnceInOrder) {
  const auto& allowed = permission_table().allowed_commands;
  // 105 is the sum of the per-facility counts expected below, window's 28+1+1 included.
  EXPECT_EQ(allowed.size(), 105u);
  // greater_equal finds any adjacent pair that is not strictly increasing, so one check catches
  // both a duplicate ("a","a") and a misordered pair ("b","a").
  EXPECT_TRUE(std::ranges::adjacent_find(allowed, std::ranges::greater_equal{}, &CommandEntry::key) == allowed.end())
      << "keys must be sorted and unique";
  for (const auto& entry : allowed) {
    EXPECT_TRUE(entry.key.starts_with("plugin:") && entry.key.find('|') != std::string_view::npos) << entry.key;
  }
}

TEST(PermissionTableTest, NothingElseIsDeclared) {
  const PermissionTable& table = permission_table();
  EXPECT_TRUE(table.denied_commands.empty());
  EXPECT_FALSE(table.has_own_manifest);
}

// How many keys of each facility each window set holds.
TEST(PermissionTableTest, KeysPerFacilityAndWindows) {
  struct Count {
    int both = 0, main = 0, menubar = 0;
    bool operator==(const Count&) const = default;
  };
  std::map<std::string, Count> counts;
  for (const auto& entry : permission_table().allowed_commands) {
    // 7 is the length of "plugin:": for "plugin:window|set_size" the bar is at 13, so substr(7, 6)
    // gives "window".
    std::string facility(entry.key.substr(7, entry.key.find('|') - 7));
    std::string windows = windows_of(entry);
    if (windows == "main,menubar") {
      ++counts[facility].both;
    } else if (windows == "main") {
      ++counts[facility].main;
    } else if (windows == "menubar") {
      ++counts[facility].menubar;
    } else {
      // Any other grant set, such as menubar before main or an empty grant list, is reported
      // instead of counted.
      ADD_FAILURE() << entry.key << " granted to " << windows;
    }
  }
  const std::map<std::string, Count> expected{
      {"app", {8, 0, 0}},    {"autostart", {0, 3, 0}}, {"clipboard-manager", {1, 0, 0}},
      {"dialog", {0, 2, 0}}, {"event", {4, 0, 0}},     {"fs", {0, 3, 0}},
      {"image", {5, 0, 0}},  {"log", {1, 0, 0}},       {"menu", {22, 0, 0}},
      {"opener", {1, 0, 0}}, {"path", {8, 0, 0}},      {"resources", {1, 0, 0}},
      {"tray", {12, 0, 0}},  {"webview", {4, 0, 0}},   {"window", {28, 1, 1}},
  };
  for (const auto& [facility, count] : expected) {
    // operator[] inserts a zero Count for a facility the table lacks, so a missing facility fails
    // this comparison.
    EXPECT_TRUE(counts[facility] == count)
        << facility << ": " << counts[facility].both << "/" << counts[facility].main << "/" << counts[facility].menubar;
  }
  // Only expected facilities were inserted by the loop above, so a larger map means the table
  // holds a facility the test does not know.
  EXPECT_EQ(counts.size(), expected.size());
}

TEST(PermissionTableTest, TellingRows) {
  const std::vector<std::pair<std::string_view, std::string_view>> rows{
      {"plugin:window|set_size", "menubar"},
      {"plugin:window|start_dragging", "main"},
      {"plugin:window|internal_toggle_maximize", "main,menubar"},
      {"plugin:autostart|enable", "main"},
      {"plugin:autostart|disable", "main"},
      {"plugin:autostart|is_enabled", "main"},
      {"plugin:dialog|open", "main"},
      {"plugin:dialog|save", "main"},
      {"plugin:fs|open", "main"},
      {"plugin:fs|write", "main"},
      {"plugin:fs|write_file", "main"},
      {"plugin:clipboard-manager|write_text", "main,menubar"},
      {"plugin:opener|open_url", "main,menubar"},
      {"plugin:log|log", "main,menubar"},
      {"plugin:event|listen", "main,menubar"},
      {"plugin:event|unlisten", "main,menubar"},
      {"plugin:event|emit", "main,menubar"},
      {"plugin:event|emit_to", "main,menubar"},
  };
  for (const auto& [key, windows] : rows) {
    const CommandEntry* entry = find(key);
    // ASSERT stops the test at the first missing key, before the null entry could be dereferenced.
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(windows_of(*entry), windows) << key;
  }
}

TEST(PermissionTableTest, RefusedCommandsAreAbsent) {
  for (std::string_view key : {"plugin:dialog|message", "plugin:notification|notify", "plugin:fs|read_file",
                               "plugin:window|set_position", "plugin:window|close", "plugin:window|hide",
                               "plugin:opener|open_path", "plugin:updater|check", "plugin:positioner|move_window"}) {
    // Each key here is an existing command of a listed or unlisted facility that neither window
    // may call.
    EXPECT_EQ(find(key), nullptr) << key;
  }
}

TEST(PermissionTableTest, OpenerScopeHoldsEachWindowsCopyOfTheAddressPatterns) {
  const auto& scopes = permission_table().global_scopes;
  ASSERT_EQ(scopes.size(), 1u);
  EXPECT_EQ(scopes[0].facility, "opener");
  std::vector<std::string_view> allow;
  for (const auto& scope : scopes[0].scopes.allow)
    allow.push_back(scope.url);
  // Both windows' copies of the four patterns are expected, in order, so the list holds eight
  // entries.
  EXPECT_EQ(allow, (std::vector<std::string_view>{"mailto:*", "tel:*", "http://*", "https://*", "mailto:*", "tel:*",
                                                  "http://*", "https://*"}));
  EXPECT_TRUE(scopes[0].scopes.deny.empty());
}

}  // namespace
}  // namespace varlo::config
