#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "core/page_event.hpp"
#include "core/shell/shell.hpp"
#include "core/shell/state_manager.hpp"
#include "core/shell/windows.hpp"
#include "varlo_rpc/json/codec.hpp"

// The mounted page events and the typed emitters. The setup hook mounts the interface's events before anything
// can emit; from then on an emitter asks the registry for the name bound to its payload's type and hands the event
// to the window shell. Emitting before mounting, or a payload that was never mounted, is a fault of the program:
// the process stops with a message saying so.
namespace varlo::core::shell {

// The shared state that maps each payload's identity to how its event was mounted. Filled once by
// `registry::mount_typed_events`, read afterwards from any thread; a lookup holds the read lock only while it looks.
class TypedEventRegistry {
 public:
  struct Registration {
    std::optional<std::string> plugin_name;  // none in this application
  };

  // Enters `payload` with the plug-in name; an identity already there is overwritten.
  void insert(std::type_index payload, Registration registration);
  std::optional<Registration> find(std::type_index payload) const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, Registration> registrations_;
};

// The name an event travels under: the declared name, or "plugin:<plug-in name>:<declared name>".
std::string event_wire_name(const std::optional<std::string>& plugin_name, std::string_view declared);

// The wire name of the event whose payload has identity `payload` and the declared name `declared`. Stops the
// process when no registry is mounted or the payload is not in it.
std::string resolve_event_name(const shell::StateManager& state, std::type_index payload, std::string_view declared);

// The wire name of `P`'s event, as mounted in `state`; stops the process when it is not mounted. Any thread.
template <PageEvent P>
std::string event_name(const shell::StateManager& state) {
  return resolve_event_name(state, typeid(P), event_of<P>.name);
}

// Sends `payload` as its event: to the main window for an event delivered there, otherwise to every window. A
// payload that cannot be written is not sent; nothing is reported either way, so an emitter's own work goes on.
// Stops the process when the event is not mounted. Any thread.
template <PageEvent P>
void emit(const shell::Shell& shell, const P& payload) {
  std::string name = event_name<P>(shell.state);
  auto json = varlo_rpc::json::to_json(payload);
  if (!json) return;
  if constexpr (event_of<P>.delivery == Delivery::main_window)
    shell.windows.emit_to(shell::MAIN_WINDOW, name, std::move(*json));
  else if constexpr (requires { page_event_merge(payload); })
    shell.windows.emit_to_all(name, std::move(*json), page_event_merge(payload));
  else
    shell.windows.emit_to_all(name, std::move(*json), {});
}

}  // namespace varlo::core::shell
