/*
 * Declares the data for saved API keys and the accounts each key reaches, and the two requests
 * that add or rename a key. Each struct or enum is followed by a record_decl or enum_decl that
 * gives the JSON codec its type name, wire names and doc strings. ApiKey nests a list of
 * CloudflareAccount, and both carry Permission lists, so the three declarations are read together.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// A token permission that a saved key's accounts may lack.
enum class Permission : std::uint8_t { TunnelEdit, DnsEdit, ZoneRead, AccountSettingsRead };

// The variant list names each enumerator in the enum's declaration order, with its snake_case wire
// name; keep the two in step when a permission is added.
constexpr auto enum_decl(std::type_identity<Permission>) {
  return json::enumeration<Permission>("Permission", json::TYPES_MODULE, "")
      .with(json::variant("TunnelEdit", "tunnel_edit", " Account · Cloudflare Tunnel · Edit"),
            json::variant("DnsEdit", "dns_edit", " Zone · DNS · Edit"),
            json::variant("ZoneRead", "zone_read", " Zone · Zone · Read"),
            json::variant("AccountSettingsRead", "account_settings_read", " Account · Account Settings · Read"));
}

// The health of a saved key.
enum class AccountHealth : std::uint8_t { Connected, NeedsScope, TokenRevoked, Unknown };

constexpr auto enum_decl(std::type_identity<AccountHealth>) {
  return json::enumeration<AccountHealth>("AccountHealth", json::TYPES_MODULE, "")
      .with(json::variant("Connected", "connected"), json::variant("NeedsScope", "needs_scope"),
            json::variant("TokenRevoked", "token_revoked"), json::variant("Unknown", "unknown"));
}

struct CloudflareAccount {
  std::string id;
  std::string name;
  std::uint32_t zone_count = 0;
  std::uint32_t tunnel_count = 0;
  // This list is declared defaulted on the wire, while ApiKey::missing is declared required, so
  // the two lists do not follow the same rule when the member is absent.
  std::vector<Permission> missing;
  bool operator==(const CloudflareAccount&) const = default;
};

constexpr auto record_decl(std::type_identity<CloudflareAccount>) {
  return json::record<CloudflareAccount>(
             "CloudflareAccount", json::TYPES_MODULE,
             " One Cloudflare account a profile's token can reach. A token may reach several.")
      .with(json::required_field("id", &CloudflareAccount::id), json::required_field("name", &CloudflareAccount::name),
            json::required_field("zone_count", &CloudflareAccount::zone_count),
            json::required_field("tunnel_count", &CloudflareAccount::tunnel_count),
            json::defaulted_field("missing", &CloudflareAccount::missing,
                                  " Permissions the token lacks in this account."));
}

// A saved key, by name: its accounts, health and missing permissions. It never holds the token itself.
struct ApiKey {
  std::string name;
  json::UtcTimestamp added_at;
  std::vector<CloudflareAccount> accounts;
  // Value-initialization gives the zero enumerator, Connected, so a key built in code reads as
  // healthy until health is set.
  AccountHealth health{};
  // A list of its own beside each account's missing list; nothing here derives it from the
  // accounts, so whoever builds the key fills both.
  std::vector<Permission> missing;
  // Defaulted equality compares every member in declaration order, added_at and both vectors
  // included, so a new member joins it without further change.
  bool operator==(const ApiKey&) const = default;
};

constexpr auto record_decl(std::type_identity<ApiKey>) {
  return json::record<ApiKey>("ApiKey", json::TYPES_MODULE, "")
      .with(json::required_field("name", &ApiKey::name), json::required_field("added_at", &ApiKey::added_at),
            json::required_field("accounts", &ApiKey::accounts), json::required_field("health", &ApiKey::health),
            json::required_field("missing", &ApiKey::missing));
}

// Adds a key, or replaces the token of the key with that name. The token travels only to the daemon.
struct AddKey {
  std::string name;
  // Holds the secret token as a plain string; ApiKey has no such member, so an answer built from
  // ApiKey has nowhere to carry it back.
  std::string token;
  bool operator==(const AddKey&) const = default;
};

constexpr auto record_decl(std::type_identity<AddKey>) {
  return json::record<AddKey>("AddKey", json::TYPES_MODULE, "")
      .with(json::required_field("name", &AddKey::name),
            json::required_field("token", &AddKey::token,
                                 " Only ever sent to the daemon, stored in the OS keychain, never returned."));
}

struct RenameKey {
  std::string from;
  // Both names are plain strings; nothing here checks that they differ or that the new name is
  // free.
  std::string to;
  bool operator==(const RenameKey&) const = default;
};

constexpr auto record_decl(std::type_identity<RenameKey>) {
  return json::record<RenameKey>("RenameKey", json::TYPES_MODULE,
                                 " Renames a saved key; its token moves to the new name inside the keychain.")
      .with(json::required_field("from", &RenameKey::from), json::required_field("to", &RenameKey::to));
}

}  // namespace varlo_rpc
