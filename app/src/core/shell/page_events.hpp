#pragma once

#include <string>
#include <string_view>

#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::shell {

namespace json = varlo_rpc::json;

inline constexpr std::string_view SHELL_MODULE = "varlo_desktop_lib::shell";
inline constexpr std::string_view UPDATER_MODULE = "varlo_desktop_lib::updater";

// The page events the native side sends, by their wire names.
inline constexpr std::string_view NAVIGATE_EVENT = "navigate";
inline constexpr std::string_view UPDATE_REQUESTED_EVENT = "update-requested";
inline constexpr std::string_view DAEMON_CONNECTION_EVENT = "daemon-connection";
inline constexpr std::string_view DAEMON_EVENT = "daemon-event";

// Asks the page in the main window to go to a route.
struct Navigate {
  std::string to;
  bool operator==(const Navigate&) const = default;
};

constexpr auto record_decl(std::type_identity<Navigate>) {
  return json::record<Navigate>("Navigate", SHELL_MODULE, " Asks the main window's page to go to a route.")
      .with(json::required_field("to", &Navigate::to, " The route, for example `/sites`."));
}

// Asks the page to install the update the tray menu offered.
struct UpdateRequested {
  std::string version;
  bool operator==(const UpdateRequested&) const = default;
};

constexpr auto record_decl(std::type_identity<UpdateRequested>) {
  return json::record<UpdateRequested>("UpdateRequested", UPDATER_MODULE,
                                       " The person chose the update in the tray menu; the page installs it.")
      .with(json::required_field("version", &UpdateRequested::version));
}

}  // namespace varlo::core::shell
