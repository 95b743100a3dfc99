/*
 * Each method wraps one daemon procedure. It packs its arguments into named params under the
 * procedure's wire name and awaits call<T>, returning its expected value or a ClientError. The two
 * subscribe methods go through subscribe<T> instead, which also gets the name of the matching
 * unsubscribe procedure. Every wire name carries the varlo_ prefix, and each param key matches the
 * argument's name.
 */
#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo_rpc {

namespace asio = boost::asio;

asio::awaitable<std::expected<ApiKey, ClientError>> DaemonClient::key_rename(RenameKey request) {
  co_return co_await call<ApiKey>("varlo_key_rename", Params().add("request", request));
}

asio::awaitable<std::expected<Site, ClientError>> DaemonClient::site_create(CreateSite request) {
  co_return co_await call<Site>("varlo_site_create", Params().add("request", request));
}

asio::awaitable<std::expected<Site, ClientError>> DaemonClient::site_update(std::string id, UpdateSite update) {
  // Two params, id then update, chained on one Params value.
  co_return co_await call<Site>("varlo_site_update", Params().add("id", id).add("update", update));
}

asio::awaitable<std::expected<Settings, ClientError>> DaemonClient::settings_set(Settings settings) {
  co_return co_await call<Settings>("varlo_settings_set", Params().add("settings", settings));
}

asio::awaitable<std::expected<AgentSkill, ClientError>> DaemonClient::skill_remove(SkillTarget target) {
  co_return co_await call<AgentSkill>("varlo_skill_remove", Params().add("target", target));
}

asio::awaitable<std::expected<AgentSkill, ClientError>> DaemonClient::skill_install(SkillTarget target) {
  co_return co_await call<AgentSkill>("varlo_skill_install", Params().add("target", target));
}

asio::awaitable<std::expected<CloudflaredInfo, ClientError>> DaemonClient::cloudflared_use(
    std::optional<std::filesystem::path> path) {
  co_return co_await call<CloudflaredInfo>("varlo_cloudflared_use", Params().add("path", path));
}

asio::awaitable<std::expected<std::vector<LogLine>, ClientError>> DaemonClient::logs(LogQuery query) {
  co_return co_await call<std::vector<LogLine>>("varlo_logs", Params().add("query", query));
}

// With call<void> the result holds only success or a ClientError.
asio::awaitable<std::expected<void, ClientError>> DaemonClient::signup(SignupRequest request) {
  co_return co_await call<void>("varlo_signup", Params().add("request", request));
}

asio::awaitable<std::expected<Subscription<LogLine>, ClientError>> DaemonClient::subscribe_logs(LogQuery query) {
  co_return co_await subscribe<LogLine>("varlo_subscribe_logs", Params().add("query", query), "varlo_unsubscribe_logs");
}

asio::awaitable<std::expected<Subscription<Event>, ClientError>> DaemonClient::subscribe_events() {
  // This procedure takes no arguments, so the params are an empty brace-initialized value.
  co_return co_await subscribe<Event>("varlo_subscribe_events", {}, "varlo_unsubscribe_events");
}

}  // namespace varlo_rpc
