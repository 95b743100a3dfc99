/*
 * Holds the app's command list as a constant table and hands it out as a read-only span, so every
 * test walks the same rows in the same order. Each row gives a command's name, whether it runs as
 * a task of its own, its arguments, what the app supplies to it and its result. All of these are
 * plain text that the tests compare with the declarations.
 */
#include "support/command_list.hpp"

namespace varlo::core::testing {

namespace {

// Row order is the list order the tests see. The strings are literals, so the string_views in the
// rows stay valid for the whole run. A result of "none" means the command returns nothing at all,
// unlike "nothing or error", and every such row here is also not async. The supplied column may
// name several things separated by ", ", as "app, daemon" does for logs_follow.
const CommandRow COMMANDS[] = {
    {"status", true, "none", "daemon", "DaemonStatus or error"},
    {"shutdown", true, "none", "daemon", "nothing or error"},
    {"doctor", true, "none", "daemon", "DoctorReport or error"},
    {"settings_get", true, "none", "daemon", "Settings or error"},
    {"settings_set", true, "settings: Settings", "daemon", "Settings or error"},
    {"ports_listening", true, "none", "daemon", "list of ListeningPort or error"},
    {"signup", true, "request: SignupRequest", "daemon", "nothing or error"},
    {"cloudflared_info", true, "none", "daemon", "CloudflaredInfo or error"},
    {"cloudflared_install", true, "none", "daemon", "CloudflaredInfo or error"},
    {"cloudflared_use", true, "path: path or null", "daemon", "CloudflaredInfo or error"},
    {"sites", true, "none", "daemon", "list of Site or error"},
    {"site", true, "id: text", "daemon", "Site or error"},
    {"site_create", true, "request: CreateSite", "daemon", "Site or error"},
    {"site_update", true, "id: text, update: UpdateSite", "daemon", "Site or error"},
    {"site_start", true, "id: text", "daemon", "Site or error"},
    {"site_stop", true, "id: text", "daemon", "Site or error"},
    {"site_remove", true, "id: text", "daemon", "nothing or error"},
    {"test_target", true, "target: text", "daemon", "TargetCheck or error"},
    {"logs", true, "query: LogQuery", "daemon", "list of LogLine or error"},
    {"keys", true, "none", "daemon", "list of ApiKey or error"},
    {"key_verify", true, "token: text", "daemon", "TokenCheck or error"},
    {"key_add", true, "request: AddKey", "daemon", "ApiKey or error"},
    {"key_replace", true, "request: AddKey", "daemon", "ApiKey or error"},
    {"key_rename", true, "request: RenameKey", "daemon", "ApiKey or error"},
    {"key_remove", true, "name: text", "daemon", "nothing or error"},
    {"domains", true, "none", "daemon", "list of DomainGroup or error"},
    {"local_ca", true, "none", "daemon", "LocalCa or error"},
    {"local_ca_trust", true, "none", "daemon", "LocalCa or error"},
    {"local_ca_remove", true, "none", "daemon", "LocalCa or error"},
    {"skills", true, "none", "daemon", "list of AgentSkill or error"},
    {"skill_text", true, "none", "daemon", "text or error"},
    {"skill_install", true, "target: SkillTarget", "daemon", "AgentSkill or error"},
    {"skill_remove", true, "target: SkillTarget", "daemon", "AgentSkill or error"},
    {"app_edition", false, "none", "none", "Edition"},
    {"daemon_connection", false, "none", "daemon", "DaemonConnection"},
    {"daemon_start", false, "none", "daemon", "nothing or error"},
    {"reveal_daemon_logs", false, "none", "app", "nothing or error"},
    {"open_folder", false, "path: path", "app", "nothing or error"},
    {"logs_follow", true, "query: LogQuery", "app, daemon", "u32 or error"},
    {"logs_unfollow", false, "follow: u32", "daemon", "none"},
    {"show_main_window", false, "to: text or null", "app", "none"},
    {"quit_app", false, "none", "app", "none"},
    {"cli_status", false, "none", "none", "CliInstall"},
    {"cli_install", true, "none", "none", "CliInstall or error"},
    {"cli_uninstall", true, "none", "none", "CliInstall or error"},
    {"update_check", true, "none", "app, pending", "AvailableUpdate or null or error"},
    {"update_download", true, "none", "app, pending", "AvailableUpdate or null or error"},
    {"update_install", true, "none", "app, pending", "nothing or error"},
    {"update_notify", false, "version: text", "app", "none"},
    {"update_discard", false, "none", "app, pending", "none"},
};

}  // namespace

// The array converts to a span over all its rows without copying. Since the table has static
// storage, the span never dangles, and the const element type keeps callers from changing it.
std::span<const CommandRow> command_list() {
  return COMMANDS;
}

}  // namespace varlo::core::testing
