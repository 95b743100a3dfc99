#pragma once

#include <cstdint>
#include <optional>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// How far a download has come. The app also reports its own update downloads with it, counting bytes.
struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;  // absent when the full size is not known
  bool operator==(const DownloadProgress&) const = default;
};

constexpr auto record_decl(std::type_identity<DownloadProgress>) {
  return json::record<DownloadProgress>("DownloadProgress", json::TYPES_MODULE, "")
      .with(json::required_field("downloaded", &DownloadProgress::downloaded),
            json::optional_field("total", &DownloadProgress::total));
}

}  // namespace varlo_rpc
