/*
 * Declares the Cloudflare zone records the daemon reports, for the JSON codec: single zones, zones
 * grouped under an account, and the outcome of a token check. client.hpp supplies
 * CloudflareAccountRef and keys.hpp supplies Permission and CloudflareAccount, which these records
 * nest.
 */
#pragma once

#include <string>
#include <vector>

#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/client.hpp"
#include "varlo_rpc/types/keys.hpp"

namespace varlo_rpc {

// A Cloudflare zone. It names its account twice, by name and by id; only the id may be missing.
struct Zone {
  std::string id;
  std::string name;
  std::string account;
  // A plain string, not optional, so once read, an absent account_id and an empty one hold the
  // same value.
  std::string account_id;
  bool operator==(const Zone&) const = default;
};

constexpr auto record_decl(std::type_identity<Zone>) {
  return json::record<Zone>("Zone", json::TYPES_MODULE, "")
      .with(json::required_field("id", &Zone::id), json::required_field("name", &Zone::name),
            json::required_field("account", &Zone::account, " Cloudflare account name."),
            json::defaulted_field("account_id", &Zone::account_id, " Cloudflare account id."));
}

struct DomainGroup {
  CloudflareAccountRef account;
  std::string key;
  std::vector<Zone> zones;
  bool operator==(const DomainGroup&) const = default;
};

constexpr auto record_decl(std::type_identity<DomainGroup>) {
  return json::record<DomainGroup>("DomainGroup", json::TYPES_MODULE,
                                   " Zones of one Cloudflare account, through the first key that opens it.")
      .with(json::required_field("account", &DomainGroup::account), json::required_field("key", &DomainGroup::key),
            json::required_field("zones", &DomainGroup::zones));
}

// The outcome of checking a token handed over as text.
struct TokenCheck {
  std::string account_id;
  std::string account_name;
  std::vector<Zone> zones;
  // present and missing are separate lists of Permission, and both are required fields.
  std::vector<Permission> present;
  std::vector<Permission> missing;
  // Like account_id in Zone, accounts is declared with defaulted_field and is a plain vector, so
  // an absent list and an empty one look the same once read.
  std::vector<CloudflareAccount> accounts;
  bool operator==(const TokenCheck&) const = default;
};

constexpr auto record_decl(std::type_identity<TokenCheck>) {
  return json::record<TokenCheck>("TokenCheck", json::TYPES_MODULE, "")
      .with(json::required_field("account_id", &TokenCheck::account_id),
            json::required_field("account_name", &TokenCheck::account_name),
            json::required_field("zones", &TokenCheck::zones), json::required_field("present", &TokenCheck::present),
            json::required_field("missing", &TokenCheck::missing),
            json::defaulted_field("accounts", &TokenCheck::accounts));
}

}  // namespace varlo_rpc
