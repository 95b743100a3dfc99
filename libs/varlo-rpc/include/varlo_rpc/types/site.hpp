/*
 * Declares a published site as the daemon reports it: its kind, its status, an optional problem
 * and the rest of its record, each with codec declarations. TunnelProblem nests inside Site as the
 * reason the site is not serving. Site also refers to CloudflareAccountRef and ClientInfo from
 * other headers.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "varlo_rpc/error.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/client.hpp"

namespace varlo_rpc {

// How a site is published.
enum class SiteKind : std::uint8_t { Local, Quick, Domain };

// The wire names follow the enum order Local, Quick, Domain; a value-initialized SiteKind is
// Local.
constexpr auto enum_decl(std::type_identity<SiteKind>) {
  return json::enumeration<SiteKind>("SiteKind", json::TYPES_MODULE, "")
      .with(json::variant("Local", "local",
                          " `name.local` on this Wi-Fi, served by the built-in proxy (http and https)."),
            json::variant("Quick", "quick", " A random `*.trycloudflare.com` address; no account needed."),
            json::variant("Domain", "domain", " A hostname on one of the user's Cloudflare zones."));
}

// Where a site stands.
enum class SiteStatus : std::uint8_t { Starting, Running, Stopped, AppNotRunning, Failed, RateLimited };

// Six states; a value-initialized SiteStatus, as in Site::status{}, is Starting, the zero
// enumerator.
constexpr auto enum_decl(std::type_identity<SiteStatus>) {
  return json::enumeration<SiteStatus>("SiteStatus", json::TYPES_MODULE, "")
      .with(json::variant("Starting", "starting"), json::variant("Running", "running"),
            json::variant("Stopped", "stopped"),
            json::variant("AppNotRunning", "app_not_running", " Connected, but nothing answers on the target."),
            json::variant("Failed", "failed"), json::variant("RateLimited", "rate_limited"));
}

// Why a site is not serving.
struct TunnelProblem {
  // Value-initialized to the zero value of ErrorCode.
  ErrorCode code{};
  std::string message;
  // Optional rather than a sentinel time, so a problem can carry no retry time at all.
  std::optional<json::UtcTimestamp> retry_at;
  bool operator==(const TunnelProblem&) const = default;
};

constexpr auto record_decl(std::type_identity<TunnelProblem>) {
  return json::record<TunnelProblem>("TunnelProblem", json::TYPES_MODULE, "")
      .with(json::required_field("code", &TunnelProblem::code),
            json::required_field("message", &TunnelProblem::message),
            json::optional_field("retry_at", &TunnelProblem::retry_at));
}

// The daemon's record of one site. The app reads it from answers and events and hands it on to its page; it never
// builds one of its own. Relations between fields (only domain sites have an account) are the daemon's business.
struct Site {
  std::string id;
  SiteKind kind{};
  std::optional<std::string> address;
  std::vector<std::string> urls;
  std::string target;
  SiteStatus status{};
  // The wanted state, separate from status, which says where the site actually stands; a site can
  // be enabled and still Failed.
  bool enabled = false;
  bool auto_start = false;
  std::optional<CloudflareAccountRef> account;
  std::optional<std::string> key;
  std::optional<json::UtcTimestamp> started_at;
  // When present it carries a code and a message, though its retry_at may still be absent.
  std::optional<TunnelProblem> problem;
  ClientInfo started_by;
  std::uint64_t requests = 0;
  // Defaulted equality compares all fourteen members, so two snapshots that differ only in the
  // requests counter are unequal.
  bool operator==(const Site&) const = default;
};

// The fields are declared in the struct's order. Nine are required: id, kind, urls, target,
// status, enabled, auto_start, started_by and requests. The other five are optional.
constexpr auto record_decl(std::type_identity<Site>) {
  return json::record<Site>("Site", json::TYPES_MODULE, "")
      .with(
          json::required_field("id", &Site::id,
                               " Stable id: the hostname for local and domain sites, a generated name for quick ones."),
          json::required_field("kind", &Site::kind),
          json::optional_field("address", &Site::address,
                               " Hostname people open, once known (quick sites get theirs when they start)."),
          json::required_field("urls", &Site::urls, " Openable URLs, https first."),
          json::required_field("target", &Site::target, " Target server, for example `http://127.0.0.1:3000`."),
          json::required_field("status", &Site::status),
          json::required_field("enabled", &Site::enabled, " The on/off switch: whether the site should be served."),
          json::required_field("auto_start", &Site::auto_start, " Comes back when the daemon starts (at login)."),
          json::optional_field("account", &Site::account, " Cloudflare account of a domain site."),
          json::optional_field("key", &Site::key, " API key that reaches that account."),
          json::optional_field("started_at", &Site::started_at), json::optional_field("problem", &Site::problem),
          json::required_field("started_by", &Site::started_by),
          json::required_field("requests", &Site::requests, " Requests served since the site started."));
}

}  // namespace varlo_rpc
