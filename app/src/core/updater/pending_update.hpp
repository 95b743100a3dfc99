#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/tray_menu.hpp"
#include "core/updater/manifest.hpp"
#include "core/update_records.hpp"

namespace varlo::core::updater {

// An update whose package arrived whole and whose signature held for the built-in key.
struct DownloadedUpdate {
  Update update;
  std::vector<std::uint8_t> bytes;
};

// What the self-update knows, shared by its commands, the installs and the tray menu for the life of the process:
// the update the last successful check found (`available`), the verified package waiting to be installed
// (`downloaded`) and whether a download runs. Each slot has its own mutex, held only to copy, take or store, never
// with the other's and never across a wait. Any thread.
class PendingUpdate final : public shell::UpdateVersions {
 public:
  // The record of the downloaded update (`downloaded` true), or none; changes nothing.
  std::optional<AvailableUpdate> downloaded_info() const;

  // `available`: a copy of what it holds, and storing a check's result (none clears it).
  std::optional<Update> copy_available() const;
  void store_available(std::optional<Update> update);

  // `downloaded`: taking empties the slot; storing replaces what it held.
  std::optional<DownloadedUpdate> take_downloaded();
  void store_downloaded(DownloadedUpdate update);

  // Marks a download as running; false when one already was, and then nothing changed.
  bool begin_download();
  void end_download();
  bool downloading() const { return downloading_.load(); }

  std::optional<std::string> downloaded_version() const override;
  std::optional<std::string> found_version() const override;

 private:
  mutable std::mutex available_mutex_;
  std::optional<Update> available_;
  mutable std::mutex downloaded_mutex_;
  std::optional<DownloadedUpdate> downloaded_;
  std::atomic<bool> downloading_{false};
};

// Clears the downloading flag when it goes, however the download ended.
class DownloadMark {
 public:
  explicit DownloadMark(PendingUpdate& pending) : pending_(pending) {}
  ~DownloadMark() { pending_.end_download(); }
  DownloadMark(const DownloadMark&) = delete;
  DownloadMark& operator=(const DownloadMark&) = delete;

 private:
  PendingUpdate& pending_;
};

}  // namespace varlo::core::updater
