/*
 * Tells the JSON codec how ClientKind, ClientInfo and CloudflareAccountRef look on the wire: each
 * enum_decl or record_decl pairs C++ enumerators or members with wire names, and the overload is
 * chosen by its std::type_identity argument, which argument-dependent lookup also resolves in this
 * namespace because the wrapped type lives here.
 */
#pragma once

#include <optional>
#include <string>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// Which surface issued an action.
enum class ClientKind : std::uint8_t { Desktop, Cli, Daemon };

// Each variant pairs an enumerator's C++ name with its lower-case wire text, so ClientKind::Cli
// travels as "cli".
constexpr auto enum_decl(std::type_identity<ClientKind>) {
  return json::enumeration<ClientKind>("ClientKind", json::TYPES_MODULE,
                                       " Which surface issued an action. Sent once per connection in the handshake.")
      .with(json::variant("Desktop", "desktop"), json::variant("Cli", "cli"), json::variant("Daemon", "daemon"));
}

// One caller of the daemon. The desktop app sends {"kind":"desktop"} in its connection header.
struct ClientInfo {
  // Value-initialised, so a default-built ClientInfo holds Desktop, the enumerator numbered 0.
  ClientKind kind{};
  std::optional<std::string> name;
  bool operator==(const ClientInfo&) const = default;
};

constexpr auto record_decl(std::type_identity<ClientInfo>) {
  return json::record<ClientInfo>("ClientInfo", json::TYPES_MODULE, "")
      .with(json::required_field("kind", &ClientInfo::kind),
            json::optional_field("name", &ClientInfo::name,
                                 " Free-form caller label, for example the agent named in `VARLO_CLIENT`."));
}

struct CloudflareAccountRef {
  std::string id;
  std::string name;
  bool operator==(const CloudflareAccountRef&) const = default;
};

constexpr auto record_decl(std::type_identity<CloudflareAccountRef>) {
  return json::record<CloudflareAccountRef>("CloudflareAccountRef", json::TYPES_MODULE,
                                            " A Cloudflare account, by id and name.")
      .with(json::required_field("id", &CloudflareAccountRef::id),
            json::required_field("name", &CloudflareAccountRef::name));
}

}  // namespace varlo_rpc
