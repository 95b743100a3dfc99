/*
 * Declares every page command once, as one constexpr tuple rather than an array because each
 * declaration has its own type: 33 daemon calls followed by 17 local commands. A local command's
 * key list is sized by its body's page arguments, so open_folder, whose body takes a supplied App
 * and then a path, needs exactly one key, "path"; rows given {} such as daemon_start, whose body
 * takes only a Daemon pointer, have none. Only the logs row sets a result step, cutting long lines
 * before the page gets them. List order is also lookup order: the dispatcher stops at the first
 * row whose name matches, so a repeated name would shadow the later row.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/commands/command_decl.hpp"
#include "core/commands/local_commands.hpp"
#include "core/commands/log_following.hpp"
#include "core/daemon/long_lines.hpp"
#include "core/desktop/cli_program.hpp"
#include "varlo_rpc/types.hpp"

namespace varlo::core::commands {

namespace rpc = varlo_rpc;

// The page's 50 commands, in the order in which they are listed to the page. The dispatcher's rows, the command
// names and the descriptions of the typed interface are all read from this one table.
inline constexpr auto COMMANDS = std::tuple{
    // The daemon calls: one request each, the page arguments as the positional parameters.
    daemon_call<rpc::DaemonStatus>("status", "varlo_status"),
    daemon_call<void>("shutdown", "varlo_shutdown"),
    daemon_call<rpc::DoctorReport>("doctor", "varlo_doctor"),
    daemon_call<rpc::Settings>("settings_get", "varlo_settings_get"),
    daemon_call<rpc::Settings>("settings_set", "varlo_settings_set", arg<rpc::Settings>("settings")),
    daemon_call<std::vector<rpc::ListeningPort>>("ports_listening", "varlo_ports_listening"),
    daemon_call<void>("signup", "varlo_signup", arg<rpc::SignupRequest>("request")),
    daemon_call<rpc::CloudflaredInfo>("cloudflared_info", "varlo_cloudflared_info"),
    daemon_call<rpc::CloudflaredInfo>("cloudflared_install", "varlo_cloudflared_install"),
    daemon_call<rpc::CloudflaredInfo>("cloudflared_use", "varlo_cloudflared_use",
                                      arg<std::optional<std::filesystem::path>>("path")),
    daemon_call<std::vector<rpc::Site>>("sites", "varlo_sites"),
    daemon_call<rpc::Site>("site", "varlo_site", arg<std::string>("id")),
    daemon_call<rpc::Site>("site_create", "varlo_site_create", arg<rpc::CreateSite>("request")),
    daemon_call<rpc::Site>("site_update", "varlo_site_update", arg<std::string>("id"), arg<rpc::UpdateSite>("update")),
    daemon_call<rpc::Site>("site_start", "varlo_site_start", arg<std::string>("id")),
    daemon_call<rpc::Site>("site_stop", "varlo_site_stop", arg<std::string>("id")),
    daemon_call<void>("site_remove", "varlo_site_remove", arg<std::string>("id")),
    daemon_call<rpc::TargetCheck>("test_target", "varlo_test_target", arg<std::string>("target")),
    // Cut as the log lines of the events are, so that a line reads the same whichever way it reaches the page.
    daemon_call<std::vector<rpc::LogLine>>("logs", "varlo_logs", arg<rpc::LogQuery>("query"))
        .answered_through(&daemon::cut_long_lines),
    daemon_call<std::vector<rpc::ApiKey>>("keys", "varlo_keys"),
    daemon_call<rpc::TokenCheck>("key_verify", "varlo_key_verify", arg<std::string>("token")),
    daemon_call<rpc::ApiKey>("key_add", "varlo_key_add", arg<rpc::AddKey>("request")),
    daemon_call<rpc::ApiKey>("key_replace", "varlo_key_replace", arg<rpc::AddKey>("request")),
    daemon_call<rpc::ApiKey>("key_rename", "varlo_key_rename", arg<rpc::RenameKey>("request")),
    daemon_call<void>("key_remove", "varlo_key_remove", arg<std::string>("name")),
    daemon_call<std::vector<rpc::DomainGroup>>("domains", "varlo_domains"),
    daemon_call<rpc::LocalCa>("local_ca", "varlo_local_ca"),
    daemon_call<rpc::LocalCa>("local_ca_trust", "varlo_local_ca_trust"),
    daemon_call<rpc::LocalCa>("local_ca_remove", "varlo_local_ca_remove"),
    daemon_call<std::vector<rpc::AgentSkill>>("skills", "varlo_skills"),
    daemon_call<std::string>("skill_text", "varlo_skill_text"),
    daemon_call<rpc::AgentSkill>("skill_install", "varlo_skill_install", arg<rpc::SkillTarget>("target")),
    daemon_call<rpc::AgentSkill>("skill_remove", "varlo_skill_remove", arg<rpc::SkillTarget>("target")),

    // The commands that do their work in the desktop process.
    local_command<&desktop::app_edition>("app_edition"),
    local_command<&daemon_connection>("daemon_connection"),
    local_command<&daemon_start>(
        "daemon_start", {},
        " Starts the daemon with the bundled `varlo` and connects; progress arrives as `DaemonConnection`."),
    local_command<&reveal_daemon_logs>("reveal_daemon_logs"),
    local_command<&open_folder>("open_folder", {"path"}),
    local_command<&commands::logs_follow>(
        "logs_follow", {"query"},
        " Starts a `subscribe_logs` relay; lines arrive as `FollowedLog` events tagged with the returned id."),
    local_command<&logs_unfollow>("logs_unfollow", {"follow"}),
    local_command<&show_main_window>("show_main_window", {"to"},
                                     " Shows and focuses the main window, optionally navigating it to an app route."),
    local_command<&quit_app>("quit_app", {}, " Quit from the menu bar popover: same as Quit in the tray menu."),
    local_command<&desktop::cli_status>("cli_status"),
    local_command<&cli_install>(
        "cli_install", {}, " Links the bundled `varlo` onto PATH (macOS asks for an administrator password once)."),
    local_command<&cli_uninstall>("cli_uninstall"),
    local_command<&update_check>("update_check", {},
                                 " Looks for a newer version without downloading it. `None` when this one is current."),
    local_command<&update_download>(
        "update_download", {},
        " \"Install updates automatically\": downloads the version the last check found, in the\n"
        " background. It then installs when Varlo quits, or from \"Restart to Update\"."),
    local_command<&update_install>(
        "update_install", {},
        " \"Update\": downloads the version the last check found (progress arrives as `UpdateProgress`)\n"
        " unless it is downloaded already, stops every site as quitting does, installs it (the updater\n"
        " checks its signature) and starts the new version. On failure the sites come back and the\n"
        " error says what went wrong; pressing Update again retries."),
    local_command<&update_notify>(
        "update_notify", {"version"},
        " One system notification for a newly found version; the window remembers which it showed."),
    local_command<&update_discard>("update_discard", {},
                                   " Drops a background download (the person turned automatic installs off)."),
};

// The number of rows, counted from the tuple type at compile time (50 with the rows above). It
// sizes COMMAND_NAMES and the dispatcher's row array, so adding or removing a declaration updates
// every derived table with no count to edit by hand. COMMAND_NAMES reads each name through the
// same std::apply expansion of the tuple, so its index i names the i-th declaration, the same row
// the dispatcher's index i dispatches.
inline constexpr std::size_t COMMAND_COUNT = std::tuple_size_v<decltype(COMMANDS)>;

// Calls `f(declaration)` for every command, in list order.
template <class F>
constexpr void for_each_command(F&& f) {
  // std::apply spreads the tuple into a parameter pack, and the comma fold calls f on each
  // declaration left to right, exactly once each. Because every declaration has a different type,
  // f must be callable with all of them, as a generic lambda is; a call that fails to compile for
  // any one row stops the whole walk from compiling. The declarations reach f by const reference,
  // so no row is copied. With a constexpr-callable f the walk can run during constant evaluation.
  std::apply([&](const auto&... decl) { (f(decl), ...); }, COMMANDS);
}

// The command names in list order.
inline constexpr std::array<std::string_view, COMMAND_COUNT> COMMAND_NAMES =
    std::apply([](const auto&... decl) { return std::array<std::string_view, COMMAND_COUNT>{decl.name...}; }, COMMANDS);

}  // namespace varlo::core::commands
