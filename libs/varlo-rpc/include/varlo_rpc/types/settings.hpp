/*
 * Holds the user's settings record and the product-updates sign-up request, each with its JSON
 * field declarations. Settings mixes required flags, an optional program path and two defaulted
 * flags. SignupRequest is a separate record made of three required strings.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// The user's settings as the daemon keeps them. Usage counts are on unless turned off, automatic installation of
// updates off unless turned on: the two defaults differ on purpose.
struct Settings {
  bool notify_on_down = false;
  // This flag and cloudflared_path are independent members; nothing in the record forbids setting
  // both, so the consumer decides which one wins.
  bool use_system_cloudflared = false;
  std::optional<std::filesystem::path> cloudflared_path;
  // The member initializer true is what a default-constructed Settings holds, and it matches the
  // default described on the wire, so the two must change together.
  bool usage_counts = true;
  // Paired the same way as usage_counts, with false as both the member default and the described
  // one.
  bool auto_install_updates = false;
  // Defaulted equality covers all five members, and the optional path is compared by value.
  bool operator==(const Settings&) const = default;
};

constexpr auto record_decl(std::type_identity<Settings>) {
  return json::record<Settings>("Settings", json::TYPES_MODULE, "")
      .with(json::required_field("notify_on_down", &Settings::notify_on_down,
                                 " System notification when a site stops working."),
            json::required_field("use_system_cloudflared", &Settings::use_system_cloudflared,
                                 " Prefer a system cloudflared over the managed one."),
            json::optional_field("cloudflared_path", &Settings::cloudflared_path,
                                 " A specific cloudflared to run instead (Settings › cloudflared › Change)."),
            json::defaulted_field("usage_counts", &Settings::usage_counts,
                                  " \"Share anonymous usage counts\": at most one ping a day with coarse counters "
                                  "and no\n identifier. On unless turned off."),
            json::defaulted_field("auto_install_updates", &Settings::auto_install_updates,
                                  " \"Install updates automatically\" (direct download of the desktop app): "
                                  "download a new\n version in the background and install it when the app quits. "
                                  "Off unless turned on;\n otherwise the app only offers updates."));
}

struct SignupRequest {
  std::string name;
  std::string email;
  // The defaulted equality compares this byte for byte, so any change in the wording, even in
  // whitespace, makes two requests differ.
  std::string consent_text;
  bool operator==(const SignupRequest&) const = default;
};

constexpr auto record_decl(std::type_identity<SignupRequest>) {
  return json::record<SignupRequest>("SignupRequest", json::TYPES_MODULE,
                                     " The optional product-updates sign-up. Sent only when the person submits the "
                                     "form, never\n with usage counts.")
      .with(json::required_field("name", &SignupRequest::name), json::required_field("email", &SignupRequest::email),
            json::required_field("consent_text", &SignupRequest::consent_text,
                                 " The consent wording exactly as the form showed it."));
}

}  // namespace varlo_rpc
