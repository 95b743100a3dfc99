#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "varlo_rpc/describe/catalogue.hpp"
#include "varlo_rpc/json/codec.hpp"
#include "varlo_rpc/types/client.hpp"
#include "varlo_rpc/types/daemon_status.hpp"
#include "varlo_rpc/types/download.hpp"
#include "varlo_rpc/types/local_ca.hpp"
#include "varlo_rpc/types/logs.hpp"
#include "varlo_rpc/types/settings.hpp"
#include "varlo_rpc/types/site.hpp"

namespace varlo_rpc {

// The daemon's push notification, one item of the event subscription. On the wire it is adjacently tagged:
// {"type":"<variant>","data":<payload>}, without `data` for the two variants that carry nothing. Readers take the
// two members in either order and also a two-element array [tag, payload]; the writer always puts `type` first.
struct Event {
  enum class Kind : std::uint8_t {
    SiteChanged,
    SiteRemoved,
    Log,
    DownloadProgress,
    CloudflaredChanged,
    KeysChanged,
    SettingsChanged,
    LocalCaChanged,
    Action,
    Online,
    DaemonStopping,
  };

  // The payloads that exist only inside an event.
  struct SiteRemoved {
    std::string id;
    bool operator==(const SiteRemoved&) const = default;
  };
  struct Action {
    ClientInfo by;
    std::string description;
    bool operator==(const Action&) const = default;
  };
  struct Online {
    bool online = false;
    bool operator==(const Online&) const = default;
  };
  struct KeysChanged {
    bool operator==(const KeysChanged&) const = default;
  };
  struct DaemonStopping {
    bool operator==(const DaemonStopping&) const = default;
  };

  // One alternative per variant, in the order of `Kind`.
  using Payload = std::variant<Site, SiteRemoved, LogLine, DownloadProgress, CloudflaredInfo, KeysChanged, Settings,
                               LocalCa, Action, Online, DaemonStopping>;

  Payload payload;

  Kind kind() const { return static_cast<Kind>(payload.index()); }
  bool operator==(const Event&) const = default;

  // Appends the event's JSON text; fails only when a payload holds a path that is not valid UTF-8.
  std::expected<void, json::WriteError> serialize(std::string& out) const;
  // Reads one event from one complete JSON text.
  static std::expected<Event, json::ReadError> deserialize_from_str(std::string_view text);

  // Its type description: the variants with their payloads, the rename rules, then tag and content.
  static const json::TypeHead& type_head();
  static describe::Definition describe_type(describe::TypeCatalogue& catalogue);
};

constexpr auto enum_decl(std::type_identity<Event::Kind>) {
  return json::tagged_union<Event::Kind>("Event", json::TYPES_MODULE, "", "type", "data")
      .with(json::variant("SiteChanged", "site_changed"), json::variant("SiteRemoved", "site_removed"),
            json::variant("Log", "log"), json::variant("DownloadProgress", "download_progress"),
            json::variant("CloudflaredChanged", "cloudflared_changed"), json::variant("KeysChanged", "keys_changed"),
            json::variant("SettingsChanged", "settings_changed"), json::variant("LocalCaChanged", "local_ca_changed"),
            json::variant("Action", "action",
                          " Something the CLI (often driven by an agent) did, shown as a toast in the app."),
            json::variant("Online", "online"), json::variant("DaemonStopping", "daemon_stopping"));
}

constexpr auto record_decl(std::type_identity<Event::SiteRemoved>) {
  return json::variant_payload<Event::SiteRemoved>("Event::SiteRemoved")
      .with(json::required_field("id", &Event::SiteRemoved::id));
}

constexpr auto record_decl(std::type_identity<Event::Action>) {
  return json::variant_payload<Event::Action>("Event::Action")
      .with(json::required_field("by", &Event::Action::by),
            json::required_field("description", &Event::Action::description));
}

constexpr auto record_decl(std::type_identity<Event::Online>) {
  return json::variant_payload<Event::Online>("Event::Online")
      .with(json::required_field("online", &Event::Online::online));
}

}  // namespace varlo_rpc

namespace varlo_rpc::json {

// The envelope. Every read either yields the whole event or one error; errors come in the order the reader meets
// them. A payload that came before its tag is captured as a buffered value and read once the tag is known.
template <>
struct Codec<Event> {
  static void write(std::string& out, const Event& v);
  static void read(TextReader& r, Event& out);
  template <class Tag>
  static void read(const Tree<Tag>& v, Event& out);
};

extern template void Codec<Event>::read(const Value&, Event&);
extern template void Codec<Event>::read(const Content&, Event&);

}  // namespace varlo_rpc::json
