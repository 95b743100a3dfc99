/*
 * Declares the daemon's health report for the JSON codec: a DoctorReport holds DoctorCheck
 * records, and each check's status maps to one of the wire texts "ok", "warn" or "error" through
 * the enumeration declared for CheckStatus.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

enum class CheckStatus : std::uint8_t { Ok, Warn, Error };

constexpr auto enum_decl(std::type_identity<CheckStatus>) {
  return json::enumeration<CheckStatus>("CheckStatus", json::TYPES_MODULE, "")
      .with(json::variant("Ok", "ok"), json::variant("Warn", "warn"), json::variant("Error", "error"));
}

// One check of the daemon's health report.
struct DoctorCheck {
  // Value-initialised to Ok, the enumerator numbered 0, so a default-built check reads as Ok until
  // status is set.
  CheckStatus status{};
  std::string label;
  // The only optional member; status and label are required keys.
  std::optional<std::string> hint;
  bool operator==(const DoctorCheck&) const = default;
};

constexpr auto record_decl(std::type_identity<DoctorCheck>) {
  return json::record<DoctorCheck>("DoctorCheck", json::TYPES_MODULE, "")
      .with(json::required_field("status", &DoctorCheck::status), json::required_field("label", &DoctorCheck::label),
            json::optional_field("hint", &DoctorCheck::hint));
}

// The whole health report, its checks in the daemon's order.
struct DoctorReport {
  std::vector<DoctorCheck> checks;
  bool operator==(const DoctorReport&) const = default;
};

constexpr auto record_decl(std::type_identity<DoctorReport>) {
  return json::record<DoctorReport>("DoctorReport", json::TYPES_MODULE, "")
      .with(json::required_field("checks", &DoctorReport::checks));
}

}  // namespace varlo_rpc
