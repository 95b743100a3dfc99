#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "varlo_config/permission_table.hpp"

// The gate every page call passes before it reaches a command. Pure functions over the read-only table: safe from
// any thread.
namespace varlo::core {

enum class CommandKind {
  own,       // one of the app's own commands: hand it to the dispatcher
  facility,  // "plugin:" + facility + "|" + command: hand it to that facility of the window shell
};

struct AdmittedCall {
  CommandKind kind = CommandKind::own;
  std::string_view facility;  // empty for an own command
  std::string_view command;   // without the "plugin:" prefix and facility
};

struct PageCall {
  std::string_view window_label;  // the window whose page made the call
  std::string_view page_url;      // the calling page's URL (or origin)
  std::string_view command;       // the name the page invoked
};

// Whether a page URL belongs to the app's own origin (the embedded page), compared exactly: scheme, host, no
// port, no user information.
bool is_app_page(std::string_view page_url);

// Admits or refuses one page call. An own command from the app's own page is admitted without a lookup (the app
// has no permission manifest of its own). Every other call needs a grant of the table for the calling window and
// the app's own page and no denial; without one it is refused with "Command " + name + " not allowed by ACL".
// Whether an admitted command exists is for its handler to say (see command_not_found).
std::expected<AdmittedCall, std::string> admit_page_call(const config::PermissionTable& table, const PageCall& call);

// The answer to an admitted call that no handler knows.
std::string command_not_found(std::string_view command);

// Whether a facility's global scope admits a value: it matches an allow pattern and no deny pattern. A facility
// without a global scope admits nothing.
bool global_scope_allows(const config::PermissionTable& table, std::string_view facility, std::string_view value);

// Glob match over the whole text: '*' matches any run of characters (also none, also '/'), '?' any one character,
// every other character itself, case-sensitively.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace varlo::core
