#include "core/daemon/relay.hpp"

#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "core/daemon/long_lines.hpp"
#include "core/log.hpp"
#include "core/shell/typed_events.hpp"
#include "varlo_rpc/printable.hpp"

namespace varlo::core::daemon {

namespace asio = boost::asio;
using varlo_rpc::Event;
using varlo_rpc::Site;
using varlo_rpc::SiteStatus;

namespace {

template <class Value, class Of>
std::unordered_map<std::string, Value> map_by_id(const std::vector<Site>& sites, Of value_of) {
  std::unordered_map<std::string, Value> map;
  map.reserve(sites.size());
  for (const auto& site : sites)
    map.insert_or_assign(site.id, value_of(site));
  return map;
}

std::string stopped_title(const Site& site) {
  return site.address.value_or(site.id) + " stopped working";
}

std::string_view stopped_body(const Site& site) {
  return site.problem ? std::string_view(site.problem->message) : STOPPED_UNEXPECTEDLY;
}

asio::awaitable<bool> stop_requested() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

shell::SiteActivity site_activity_of(SiteStatus status) {
  switch (status) {
    case SiteStatus::Running:
      return shell::SiteActivity::Running;
    case SiteStatus::AppNotRunning:
    case SiteStatus::Failed:
    case SiteStatus::RateLimited:
      return shell::SiteActivity::NeedsAttention;
    case SiteStatus::Starting:
    case SiteStatus::Stopped:
      break;
  }
  return shell::SiteActivity::Idle;
}

bool is_site_down(const Site& site) {
  return site.enabled && (site.status == SiteStatus::AppNotRunning || site.status == SiteStatus::Failed);
}

shell::SiteActivityMap build_site_activity(const std::vector<Site>& sites) {
  return map_by_id<shell::SiteActivity>(sites, [](const Site& site) { return site_activity_of(site.status); });
}

SiteDownMap build_site_down(const std::vector<Site>& sites) {
  return map_by_id<bool>(sites, is_site_down);
}

void update_site_activity(const shell::Shell& shell, Daemon& daemon, const Event& event) {
  if (const auto* site = std::get_if<Site>(&event.payload)) {
    daemon.set_site_activity(site->id, site_activity_of(site->status));
  } else if (const auto* removed = std::get_if<Event::SiteRemoved>(&event.payload)) {
    daemon.remove_site_activity(removed->id);
  } else {
    return;
  }
  refresh_tray_status(shell, daemon);
}

void notify_site_down(const shell::Shell& shell, Daemon& daemon, const Event& event) {
  if (const auto* settings = std::get_if<varlo_rpc::Settings>(&event.payload)) {
    daemon.set_notify_on_down(settings->notify_on_down);
  } else if (const auto* removed = std::get_if<Event::SiteRemoved>(&event.payload)) {
    daemon.remove_site_down(removed->id);
  } else if (const auto* site = std::get_if<Site>(&event.payload)) {
    const bool down = is_site_down(*site);
    const bool was_down = daemon.exchange_site_down(site->id, down).value_or(false);
    // The flag is stored whether or not a notification goes out, so one turn down notifies at most once.
    // One bubble per site: a site that flaps updates its bubble instead of stacking new ones.
    if (down && !was_down && daemon.notify_on_down())
      shell.notifier.notify({stopped_title(*site), std::string(stopped_body(*site)), site->id});
  }
}

void relay_event(const shell::Shell& shell, Daemon& daemon, Event event) {
  update_site_activity(shell, daemon, event);
  notify_site_down(shell, daemon, event);
  if (auto* line = std::get_if<varlo_rpc::LogLine>(&event.payload)) *line = cut_long_line(std::move(*line));
  // Only a payload path that is not UTF-8 fails to write; such an event cannot reach the page and is dropped.
  shell::emit(shell, DaemonEvent{{std::move(event)}});
}

asio::awaitable<void> relay_daemon_events(shell::Shell shell, std::shared_ptr<Daemon> daemon, ClientHandle client) {
  auto events = co_await client->subscribe_events();
  if (!events) {
    if (!co_await stop_requested())
      log::daemon()->warn("subscribe_events failed: {}", varlo_rpc::printable(events.error().display()));
    co_return;
  }
  for (;;) {
    // A page that has fallen too far behind holds the relay; the subscription's own buffer then takes the rest, and
    // overflowing it ends the subscription as the last resort.
    co_await shell.page_flow.room();
    auto item = co_await events->next();
    if (!item) break;
    if (*item)
      relay_event(shell, *daemon, std::move(**item));
    else
      log::daemon()->warn("undecodable daemon event: {}", varlo_rpc::printable(item->error().message));
  }
}

}  // namespace varlo::core::daemon
