#pragma once

#include <optional>
#include <string>

#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/site.hpp"

namespace varlo_rpc {

// The page's request to create a site, sent on to the daemon unchanged. The target is kept as the page sent it.
struct CreateSite {
  SiteKind kind{};
  std::optional<std::string> name;
  std::string target;
  bool auto_start = false;
  bool operator==(const CreateSite&) const = default;
};

constexpr auto record_decl(std::type_identity<CreateSite>) {
  return json::record<CreateSite>("CreateSite", json::TYPES_MODULE, "")
      .with(json::required_field("kind", &CreateSite::kind),
            json::optional_field("name", &CreateSite::name,
                                 " Local: the name before `.local`. Domain: the full hostname. Quick: unused."),
            json::required_field("target", &CreateSite::target,
                                 " A bare port (`3000`), `host:port`, or a URL such as `https://127.0.0.1:8443`."),
            json::defaulted_field("auto_start", &CreateSite::auto_start));
}

// The properties of an existing site to change; an absent field is not sent, so it stays as it is.
struct UpdateSite {
  std::optional<std::string> target;
  std::optional<bool> auto_start;
  bool operator==(const UpdateSite&) const = default;
};

constexpr auto record_decl(std::type_identity<UpdateSite>) {
  return json::record<UpdateSite>("UpdateSite", json::TYPES_MODULE, "")
      .with(json::optional_field("target", &UpdateSite::target),
            json::optional_field("auto_start", &UpdateSite::auto_start));
}

// The daemon's answer to trying a target out.
struct TargetCheck {
  bool reachable = false;
  std::string message;
  bool operator==(const TargetCheck&) const = default;
};

constexpr auto record_decl(std::type_identity<TargetCheck>) {
  return json::record<TargetCheck>("TargetCheck", json::TYPES_MODULE, "")
      .with(json::required_field("reachable", &TargetCheck::reachable),
            json::required_field("message", &TargetCheck::message));
}

}  // namespace varlo_rpc
