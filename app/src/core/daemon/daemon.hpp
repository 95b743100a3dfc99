#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include "core/daemon/retry_signal.hpp"
#include "core/daemon/task_handle.hpp"
#include "core/page_event.hpp"
#include "core/shell/quit.hpp"
#include "core/shell/tray_status.hpp"
#include "core/wrapper_record.hpp"
#include "varlo_rpc/client/daemon_client.hpp"
#include "varlo_rpc/error.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/event.hpp"

namespace varlo::core::daemon {

namespace json = varlo_rpc::json;
using varlo_rpc::TunnelError;

inline constexpr std::string_view DAEMON_MODULE = "varlo_desktop_lib::daemon";

// The connected client, shared by reference count between `Daemon`, the supervisor, the event relay and the
// commands; the connection closes when the last holder lets go.
using ClientHandle = std::shared_ptr<varlo_rpc::DaemonClient>;

// Site id to whether the site is down: enabled, and its status app_not_running or failed.
using SiteDownMap = std::unordered_map<std::string, bool>;

// Where the connection to the daemon stands, as the page sees it.
enum class ConnectionState : std::uint8_t { Connected, Connecting, Down };

constexpr auto enum_decl(std::type_identity<ConnectionState>) {
  return json::enumeration<ConnectionState>("ConnectionState", DAEMON_MODULE, "")
      .with(json::variant("Connected", "connected"), json::variant("Connecting", "connecting"),
            json::variant("Down", "down"));
}

// The connection as the page sees it: the payload of "daemon-connection" and the answer of `daemon_connection`.
// `error` is written as null when absent.
struct DaemonConnection {
  ConnectionState state = ConnectionState::Connecting;
  std::optional<std::string> error;
  bool operator==(const DaemonConnection&) const = default;
};

constexpr auto record_decl(std::type_identity<DaemonConnection>) {
  return json::record<DaemonConnection>(
             "DaemonConnection", DAEMON_MODULE,
             " Connection to the daemon changed. The UI shows the \"Daemon not running\" banner on `down`.")
      .with(json::required_field("state", &DaemonConnection::state),
            json::nullable_field("error", &DaemonConnection::error));
}

constexpr auto event_decl(std::type_identity<DaemonConnection>) {
  return core::page_event("daemon-connection");
}

// One push event of the daemon, passed on to the page as it came; on the wire the `Event` itself.
struct DaemonEvent : core::WrapperRecord<DaemonEvent, varlo_rpc::Event> {
  static constexpr json::TypeHead HEAD =
      core::wrapper_head("DaemonEvent", DAEMON_MODULE, " One push event from the daemon's `subscribe_events`.");
};

constexpr auto event_decl(std::type_identity<DaemonEvent>) {
  return core::page_event("daemon-event");
}

// While it waits for a page: a site's changes merge per site until its removal, the download's progress until the
// next cloudflared change, and a log line counts among its source's lines.
PageEventMerge page_event_merge(const DaemonEvent& event);

// The one shared record of the daemon connection: the connected client, the connection as the page sees it, the
// log-follow tasks, the per-site facts behind the tray and the site-stopped notifications, and the supervisor's
// retry signal. It lives from start-up to exit; every method may be called from any thread.
//
// Each mutex guards one field; no method holds two at once, none holds one across a wait or a call into the shell.
// The client slot's lock is held only to copy or replace the handle.
class Daemon {
 public:
  // The initial state: no client, connecting without an error, no follows, empty site maps, next follow id 1,
  // notifications on.
  Daemon() = default;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // ---- what commands use ----------------------------------------------------------------------------------------

  // A new reference to the connected client, or the daemon_down error "varlo daemon is not reachable: not connected"
  // with the hint "varlo daemon start" when none is connected. Never waits for a connection to appear.
  boost::asio::awaitable<std::expected<ClientHandle, TunnelError>> client() const;

  // A copy of the connection as last reported.
  DaemonConnection connection() const;

  // Keeps the handle of a log-follow task under a new id and answers the id. Ids count up from 1 (wrapping at
  // 2^32); a handle already stored under the same id is let go without being stopped.
  std::uint32_t register_follow(TaskHandle task);
  // Stops the follow task of `id` and forgets it; an unknown id does nothing.
  void unfollow(std::uint32_t id);

  // Asks the supervisor for a full attempt (which may start the daemon).
  RetrySignal& retry() { return retry_; }

  // ---- what the supervisor uses ---------------------------------------------------------------------------------

  // Stores the client commands get, or empties the slot with null.
  void set_client(ClientHandle client);
  // Stops every follow task and forgets them all.
  void stop_follows();
  // Stores the report; false, and nothing changes, when state and error equal the stored ones.
  bool replace_connection(DaemonConnection next);

  // ---- the per-site facts, kept by the supervisor and the event relay ------------------------------------------

  void replace_site_activity(shell::SiteActivityMap sites);
  void set_site_activity(const std::string& id, shell::SiteActivity activity);
  void remove_site_activity(const std::string& id);
  shell::SiteActivityMap site_activity() const;

  void replace_site_down(SiteDownMap sites);
  // Stores whether the site is down and answers what was stored before (none when the site was not there).
  std::optional<bool> exchange_site_down(const std::string& id, bool down);
  void remove_site_down(const std::string& id);
  SiteDownMap site_down() const;

  // Mirror of the daemon setting of the same name.
  bool notify_on_down() const { return notify_on_down_.load(std::memory_order_relaxed); }
  void set_notify_on_down(bool on) { notify_on_down_.store(on, std::memory_order_relaxed); }

  // The tray's status from the connection and the sites' classes, each read under its own mutex in turn.
  shell::TrayStatus tray_status() const;

 private:
  RetrySignal retry_;

  mutable std::shared_mutex client_mutex_;
  ClientHandle client_;

  mutable std::mutex connection_mutex_;
  DaemonConnection connection_;

  std::mutex follows_mutex_;
  std::map<std::uint32_t, TaskHandle> follows_;
  std::atomic<std::uint32_t> next_follow_{1};

  mutable std::mutex site_activity_mutex_;
  shell::SiteActivityMap site_activity_;

  mutable std::mutex site_down_mutex_;
  SiteDownMap site_down_;

  std::atomic<bool> notify_on_down_{true};
};

// Records a connection report. Only when state or error differ from the stored pair: stores them, refreshes the
// tray, then sends "daemon-connection" with the new pair to every window. Called by the supervisor only, so reports
// never interleave.
void set_connection(const shell::Shell& shell, Daemon& daemon, ConnectionState state,
                    std::optional<std::string> error = std::nullopt);

// Sets the tray's picture and tooltip from the connection and the sites' classes, every time it is called.
void refresh_tray_status(const shell::Shell& shell, const Daemon& daemon);

// The shutdown request that quitting and updating send: `varlo_shutdown` on the connected client, its outcome
// dropped; with no client connected it completes at once and sends nothing.
shell::DaemonShutdown daemon_shutdown(std::shared_ptr<Daemon> daemon);

}  // namespace varlo::core::daemon
