/*
 * Implements the shared daemon record and the free functions that connect it to the shell. Each
 * accessor locks only its own field's mutex and returns copies, so callers never hold a lock.
 * `set_connection` stores the report through `replace_connection`; only when the report changed
 * does it refresh the tray and emit to pages. `daemon_shutdown` wraps a shared reference to the
 * record in a callable that sends `varlo_shutdown` through whichever client is current.
 * `page_event_merge` maps each push event's payload to a merge rule and key.
 */
#include "core/daemon/daemon.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "core/shell/shell.hpp"
#include "core/shell/typed_events.hpp"

namespace varlo::core::daemon {

namespace asio = boost::asio;

// Never suspends; the coroutine form only matches the callers' awaitable interface.
boost::asio::awaitable<std::expected<ClientHandle, TunnelError>> Daemon::client() const {
  ClientHandle client;
  {
    // A shared lock, so concurrent commands copy the handle without blocking one another; it is
    // released before either co_return.
    std::shared_lock lock(client_mutex_);
    client = client_;
  }
  if (!client) co_return std::unexpected(varlo_rpc::daemon_not_reachable("not connected"));
  co_return client;
}

DaemonConnection Daemon::connection() const {
  std::lock_guard lock(connection_mutex_);
  return connection_;
}

std::uint32_t Daemon::register_follow(TaskHandle task) {
  // The id is taken atomically before the lock, so ids stay distinct without the mutex. After
  // wrapping, insert_or_assign overwrites the old entry.
  const std::uint32_t id = next_follow_.fetch_add(1);
  std::lock_guard lock(follows_mutex_);
  follows_.insert_or_assign(id, std::move(task));
  return id;
}

void Daemon::unfollow(std::uint32_t id) {
  std::lock_guard lock(follows_mutex_);
  auto it = follows_.find(id);
  if (it == follows_.end()) return;
  // Stopped while still in the map and under the lock, so a concurrent stop_follows cannot miss
  // it.
  it->second.stop();
  follows_.erase(it);
}

void Daemon::set_client(ClientHandle client) {
  // The previous client is let go after the lock: dropping the last reference closes its connection.
  ClientHandle previous;
  {
    std::unique_lock lock(client_mutex_);
    previous = std::exchange(client_, std::move(client));
  }
}

void Daemon::stop_follows() {
  std::lock_guard lock(follows_mutex_);
  for (const auto& [id, task] : follows_)
    task.stop();
  follows_.clear();
}

bool Daemon::replace_connection(DaemonConnection next) {
  std::lock_guard lock(connection_mutex_);
  // Compares state and error together: Down with "a" followed by Down with "b" counts as a change.
  if (connection_ == next) return false;
  connection_ = std::move(next);
  return true;
}

void Daemon::replace_site_activity(shell::SiteActivityMap sites) {
  std::lock_guard lock(site_activity_mutex_);
  site_activity_ = std::move(sites);
}

void Daemon::set_site_activity(const std::string& id, shell::SiteActivity activity) {
  std::lock_guard lock(site_activity_mutex_);
  site_activity_.insert_or_assign(id, activity);
}

void Daemon::remove_site_activity(const std::string& id) {
  std::lock_guard lock(site_activity_mutex_);
  site_activity_.erase(id);
}

shell::SiteActivityMap Daemon::site_activity() const {
  std::lock_guard lock(site_activity_mutex_);
  return site_activity_;
}

void Daemon::replace_site_down(SiteDownMap sites) {
  std::lock_guard lock(site_down_mutex_);
  site_down_ = std::move(sites);
}

std::optional<bool> Daemon::exchange_site_down(const std::string& id, bool down) {
  std::lock_guard lock(site_down_mutex_);
  // try_emplace inserts only for a new id. Example: absent, down=true answers none and stores
  // true; stored false, down=true answers false and stores true.
  auto [it, added] = site_down_.try_emplace(id, down);
  if (added) return std::nullopt;
  return std::exchange(it->second, down);
}

void Daemon::remove_site_down(const std::string& id) {
  std::lock_guard lock(site_down_mutex_);
  site_down_.erase(id);
}

SiteDownMap Daemon::site_down() const {
  std::lock_guard lock(site_down_mutex_);
  return site_down_;
}

shell::TrayStatus Daemon::tray_status() const {
  bool connected = false;
  {
    std::lock_guard lock(connection_mutex_);
    // This lock is dropped at the block's end before the site-activity lock is taken, so no two
    // mutexes are held at once.
    connected = connection_.state == ConnectionState::Connected;
  }
  std::lock_guard lock(site_activity_mutex_);
  return shell::tray_status_for(connected, site_activity_);
}

void set_connection(const shell::Shell& shell, Daemon& daemon, ConnectionState state,
                    std::optional<std::string> error) {
  DaemonConnection next{state, std::move(error)};
  // An unchanged report neither refreshes the tray nor emits, so repeated identical Down reports
  // reach pages once.
  if (!daemon.replace_connection(next)) return;
  refresh_tray_status(shell, daemon);
  shell::emit(shell, next);
}

void refresh_tray_status(const shell::Shell& shell, const Daemon& daemon) {
  shell::set_tray_status(shell, daemon.tray_status());
}

namespace {

asio::awaitable<void> send_shutdown(std::shared_ptr<Daemon> daemon) {
  // The shared pointer keeps the record alive across the awaits below; the copied client keeps its
  // connection open until the call completes.
  if (!daemon) co_return;
  auto client = co_await daemon->client();
  if (!client) co_return;
  co_await (*client)->call<json::RawJson>("varlo_shutdown");
}

}  // namespace

shell::DaemonShutdown daemon_shutdown(std::shared_ptr<Daemon> daemon) {
  // Each invocation starts a new send_shutdown coroutine, so the callable can be used more than
  // once.
  return [daemon = std::move(daemon)] { return send_shutdown(daemon); };
}

PageEventMerge page_event_merge(const DaemonEvent& event) {
  using Rule = PageEventMerge::Rule;
  // The keys of sites carry a prefix, so no site id meets the download's key.
  return std::visit(
      [](const auto& payload) -> PageEventMerge {
        using Payload = std::decay_t<decltype(payload)>;
        // Payloads not listed below fall through to a default-constructed merge.
        if constexpr (std::is_same_v<Payload, varlo_rpc::Site>)
          return {Rule::latest, "site:" + payload.id};
        else if constexpr (std::is_same_v<Payload, varlo_rpc::Event::SiteRemoved>)
          return {Rule::ends_latest, "site:" + payload.id};
        else if constexpr (std::is_same_v<Payload, varlo_rpc::DownloadProgress>)
          return {Rule::latest, "download"};
        else if constexpr (std::is_same_v<Payload, varlo_rpc::CloudflaredInfo>)
          return {Rule::ends_latest, "download"};  // the page clears the progress then
        else if constexpr (std::is_same_v<Payload, varlo_rpc::LogLine>)
          return {Rule::log_line, payload.source};
        else
          return {};
      },
      event.value.payload);
}

}  // namespace varlo::core::daemon
