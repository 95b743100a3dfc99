/*
 * Decides whether a page's command call may run, and provides the glob matching that grants and
 * scopes use. admit_page_call splits "plugin:" facility calls from own commands. It lets an own
 * command from the app's own page through when the table has no manifest of its own; any other
 * call needs a grant matching the window and no matching denial. global_scope_allows applies the
 * same glob test to a facility's allow and deny URL lists.
 */
#include "core/context/permission_gate.hpp"

#include <algorithm>

#include "varlo_config/app_config.hpp"

namespace varlo::core {
namespace {

constexpr std::string_view FACILITY_PREFIX = "plugin:";

const config::CommandEntry* find_entry(std::span<const config::CommandEntry> entries, std::string_view key) {
  // Binary search by key, which requires the entries to be sorted by key.
  auto it = std::ranges::lower_bound(entries, key, {}, &config::CommandEntry::key);
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

// Grants are for the app's own page only; a page of another origin matches none.
bool has_grant(std::span<const config::CommandEntry> entries, std::string_view key, const PageCall& call) {
  if (!is_app_page(call.page_url)) return false;
  const config::CommandEntry* entry = find_entry(entries, key);
  return entry != nullptr && std::ranges::any_of(entry->grants, [&](const config::CommandGrant& grant) {
           return glob_matches(grant.window_pattern, call.window_label);
         });
}

}  // namespace

bool is_app_page(std::string_view page_url) {
  std::string_view origin = config::app_config().security.page_origin;
  if (!page_url.starts_with(origin)) return false;
  std::string_view rest = page_url.substr(origin.size());
  // The next character must start a path, query or fragment, so an origin followed by ".other" or
  // ":8080" is refused.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::expected<AdmittedCall, std::string> admit_page_call(const config::PermissionTable& table, const PageCall& call) {
  AdmittedCall admitted;
  if (call.command.starts_with(FACILITY_PREFIX)) {
    std::string_view rest = call.command.substr(FACILITY_PREFIX.size());
    std::size_t bar = rest.find('|');
    admitted.kind = CommandKind::facility;
    admitted.facility = rest.substr(0, bar);
    // With no '|', the whole rest is the facility and the command is empty; "plugin:log|write"
    // gives facility "log" and command "write".
    admitted.command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
  } else {
    admitted.command = call.command;
    if (is_app_page(call.page_url) && !table.has_own_manifest) return admitted;
  }
  // Both lookups use the full name the page sent, "plugin:" prefix included, and a denial
  // outweighs any grant.
  if (has_grant(table.denied_commands, call.command, call) || !has_grant(table.allowed_commands, call.command, call)) {
    return std::unexpected("Command " + std::string(call.command) + " not allowed by ACL");
  }
  return admitted;
}

std::string command_not_found(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

bool global_scope_allows(const config::PermissionTable& table, std::string_view facility, std::string_view value) {
  auto it = std::ranges::find(table.global_scopes, facility, &config::GlobalScope::facility);
  if (it == table.global_scopes.end()) return false;
  auto matches = [&](const config::UrlScope& scope) { return glob_matches(scope.url, value); };
  return std::ranges::any_of(it->scopes.allow, matches) && std::ranges::none_of(it->scopes.deny, matches);
}

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matching with one back-track point: the last '*' seen and the text position it resumed from.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Trailing stars may match nothing, so "ab*" matches "ab".
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

}  // namespace varlo::core
