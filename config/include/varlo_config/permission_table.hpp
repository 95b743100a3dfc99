#pragma once

#include <span>
#include <string_view>

// Which commands of the window shell and its facilities ("plugin:" + facility + "|" + command) the page in each
// window may call. The app's own commands are not listed: the app has no permission manifest of its own, so the
// shell admits each of them from the app's own page without consulting the table.
namespace varlo::config {

// One window's permission for one command. Grants are for the app's own page only: a page of another origin
// matches none of them.
struct CommandGrant {
  std::string_view window_pattern;  // glob matched against the calling window's label
};

struct CommandEntry {
  std::string_view key;                  // full command name, e.g. "plugin:window|set_size"
  std::span<const CommandGrant> grants;  // "main" first, then "menubar"
};

// One scope value of the opener: an address pattern ('*' matches any run of characters).
struct UrlScope {
  std::string_view url;
};

struct ScopeLists {
  std::span<const UrlScope> allow;
  std::span<const UrlScope> deny;
};

// A scope that belongs to a facility as a whole, shared by every window that may call it.
struct GlobalScope {
  std::string_view facility;
  ScopeLists scopes;
};

struct PermissionTable {
  std::span<const CommandEntry> allowed_commands;  // sorted by key, each key once
  std::span<const CommandEntry> denied_commands;   // sorted by key, each key once
  std::span<const GlobalScope> global_scopes;      // sorted by facility
  bool has_own_manifest = false;
};

// The built-in table. Static data: safe from any thread, valid for the life of the process.
const PermissionTable& permission_table();

}  // namespace varlo::config
