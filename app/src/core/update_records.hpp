#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/page_event.hpp"
#include "core/wrapper_record.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/download.hpp"

// The self-update's records that the page sees: what a check found, how far Update's download has come, and the
// tray's request to install. They sit at the top of the core, below every folder, because the shell's tray menu
// sends the request and the updater, which sits above the shell, sends the rest.
namespace varlo::core::updater {

namespace json = varlo_rpc::json;

inline constexpr std::string_view UPDATER_MODULE = "varlo_desktop_lib::updater";

struct Update;

// What `update_check` and `update_download` answer about a newer version. Absent notes are written as null.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  bool downloaded = false;
  bool operator==(const AvailableUpdate&) const = default;

  // The record of `update`: its version, and its notes unless they are only Unicode white space (then null).
  static AvailableUpdate from_update(const Update& update, bool downloaded);
};

constexpr auto record_decl(std::type_identity<AvailableUpdate>) {
  return json::record<AvailableUpdate>("AvailableUpdate", UPDATER_MODULE,
                                       " A version newer than this one, from the signed manifest.")
      .with(json::required_field("version", &AvailableUpdate::version),
            json::nullable_field("notes", &AvailableUpdate::notes,
                                 " The release notes in the manifest, when there are any."),
            json::required_field("downloaded", &AvailableUpdate::downloaded,
                                 " Already downloaded in the background: it installs when Varlo quits."));
}

// The progress of the download that `update_install` makes; on the wire the `DownloadProgress` itself.
struct UpdateProgress : core::WrapperRecord<UpdateProgress, varlo_rpc::DownloadProgress> {
  static constexpr json::TypeHead HEAD =
      core::wrapper_head("UpdateProgress", UPDATER_MODULE, " How much of the update Update has downloaded so far.");
};

constexpr auto event_decl(std::type_identity<UpdateProgress>) {
  return core::page_event("update-progress");
}

// The person chose "Update to <version>…" in the tray menu.
struct UpdateRequested {
  std::string version;
  bool operator==(const UpdateRequested&) const = default;
};

constexpr auto record_decl(std::type_identity<UpdateRequested>) {
  return json::record<UpdateRequested>(
             "UpdateRequested", UPDATER_MODULE,
             " \"Update to <version>\u2026\" in the tray menu: the main window runs its Update button.")
      .with(json::required_field("version", &UpdateRequested::version));
}

constexpr auto event_decl(std::type_identity<UpdateRequested>) {
  return core::page_event("update-requested");
}

}  // namespace varlo::core::updater
