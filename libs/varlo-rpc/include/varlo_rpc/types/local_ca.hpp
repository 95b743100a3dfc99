/*
 * Reports the daemon's local certificate authority and proxy as one record, with its JSON field
 * declarations. The created and trusted flags are required on the wire, while the certificate
 * path, the two ports and the LAN address are optional.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// The daemon's local certificate authority, with the ports of its local proxy and the computer's address on the
// local network.
struct LocalCa {
  // A value-initialized LocalCa reads as neither created nor trusted.
  bool created = false;
  bool trusted = false;
  std::optional<std::filesystem::path> cert_path;
  // Each port fits 0 to 65535, and the two are optional independently, so one can be known while
  // the other is absent.
  std::optional<std::uint16_t> http_port;
  std::optional<std::uint16_t> https_port;
  std::optional<std::string> lan_ip;
  bool operator==(const LocalCa&) const = default;
};

constexpr auto record_decl(std::type_identity<LocalCa>) {
  return json::record<LocalCa>("LocalCa", json::TYPES_MODULE, "")
      .with(json::required_field("created", &LocalCa::created, " The local certificate authority exists on disk."),
            json::required_field(
                "trusted", &LocalCa::trusted,
                " This computer trusts it, so `https://myapp.local` opens without a certificate warning."),
            json::optional_field("cert_path", &LocalCa::cert_path),
            json::optional_field("http_port", &LocalCa::http_port,
                                 " Ports the proxy listens on (80 and 443 when allowed)."),
            json::optional_field("https_port", &LocalCa::https_port),
            json::optional_field("lan_ip", &LocalCa::lan_ip, " Address phones on this Wi-Fi reach."));
}

}  // namespace varlo_rpc
