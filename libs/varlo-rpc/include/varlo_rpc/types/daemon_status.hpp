/*
 * Declares the daemon's status report and the records it nests, each with a record_decl or
 * enum_decl that lists its wire keys for the JSON codec. A DaemonStatus holds a CloudflaredInfo
 * and a list of ClientInfo, so its declaration depends on theirs, which is why client.hpp is
 * included. Each struct's defaulted operator== compares members in declaration order, so an absent
 * optional differs from an empty string.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/client.hpp"

namespace varlo_rpc {

// Which cloudflared the daemon uses.
enum class CloudflaredSource : std::uint8_t { Managed, System, Missing };

constexpr auto enum_decl(std::type_identity<CloudflaredSource>) {
  return json::enumeration<CloudflaredSource>("CloudflaredSource", json::TYPES_MODULE, "")
      .with(json::variant("Managed", "managed"), json::variant("System", "system"),
            json::variant("Missing", "missing"));
}

// The cloudflared program that the daemon runs for public tunnels.
struct CloudflaredInfo {
  // Value-initialised to Managed, the enumerator numbered 0, so a default-built CloudflaredInfo
  // reads as Managed with no path or version.
  CloudflaredSource source{};
  // path and system_path are the only std::filesystem::path members in these records, so they are
  // where the codec's one write failure, a name that is not valid UTF-8, can arise.
  std::optional<std::filesystem::path> path;
  std::optional<std::string> version;
  std::optional<std::filesystem::path> system_path;
  std::optional<std::string> system_version;
  // Apart from source, this is the only member with no absent state, and the two are the only
  // required fields of CloudflaredInfo.
  bool below_minimum = false;
  std::optional<std::string> update_available;
  bool operator==(const CloudflaredInfo&) const = default;
};

constexpr auto record_decl(std::type_identity<CloudflaredInfo>) {
  return json::record<CloudflaredInfo>("CloudflaredInfo", json::TYPES_MODULE, "")
      .with(json::required_field("source", &CloudflaredInfo::source),
            json::optional_field("path", &CloudflaredInfo::path),
            json::optional_field("version", &CloudflaredInfo::version),
            json::optional_field("system_path", &CloudflaredInfo::system_path,
                                 " A system binary found on this machine, even when the managed one is in use."),
            json::optional_field("system_version", &CloudflaredInfo::system_version),
            json::required_field("below_minimum", &CloudflaredInfo::below_minimum),
            json::optional_field("update_available", &CloudflaredInfo::update_available));
}

// The daemon's report on itself.
struct DaemonStatus {
  std::uint32_t protocol_version = 0;
  std::string version;
  std::uint32_t pid = 0;
  // Defaults to seconds 0 and nanos 0, that is 1970-01-01T00:00:00Z; nanos above 999,999,999 stand
  // for a leap second.
  json::UtcTimestamp started_at;
  std::string socket;
  CloudflaredInfo cloudflared;
  std::uint32_t sites_running = 0;
  std::uint32_t sites_stopped = 0;
  std::uint32_t sites_failed = 0;
  std::vector<ClientInfo> clients;
  bool online = false;
  bool operator==(const DaemonStatus&) const = default;
};

constexpr auto record_decl(std::type_identity<DaemonStatus>) {
  // All eleven members are required fields, listed in the order the struct declares them.
  return json::record<DaemonStatus>("DaemonStatus", json::TYPES_MODULE, "")
      .with(json::required_field("protocol_version", &DaemonStatus::protocol_version),
            json::required_field("version", &DaemonStatus::version), json::required_field("pid", &DaemonStatus::pid),
            json::required_field("started_at", &DaemonStatus::started_at),
            json::required_field("socket", &DaemonStatus::socket),
            json::required_field("cloudflared", &DaemonStatus::cloudflared),
            json::required_field("sites_running", &DaemonStatus::sites_running),
            json::required_field("sites_stopped", &DaemonStatus::sites_stopped),
            json::required_field("sites_failed", &DaemonStatus::sites_failed),
            json::required_field("clients", &DaemonStatus::clients),
            json::required_field("online", &DaemonStatus::online));
}

// One port on which some process of this computer listens.
struct ListeningPort {
  // std::uint16_t holds exactly the port range 0 to 65535.
  std::uint16_t port = 0;
  std::optional<std::string> process;
  bool operator==(const ListeningPort&) const = default;
};

constexpr auto record_decl(std::type_identity<ListeningPort>) {
  return json::record<ListeningPort>("ListeningPort", json::TYPES_MODULE, "")
      .with(json::required_field("port", &ListeningPort::port),
            json::optional_field("process", &ListeningPort::process));
}

}  // namespace varlo_rpc
