/*
 * Maps event payload types to their registrations under a shared mutex, so lookups from several
 * threads run side by side while inserts take the lock alone. mount_typed_events fills the
 * registry from a built interface. resolve_event_name turns a payload type and its declared name
 * into the name the event travels under. It aborts when the registry or the type was never
 * mounted.
 */
#include "core/registry/typed_events.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/registry/interface_builder.hpp"

namespace varlo::core::registry {

namespace {

// A broken assumption about start-up order: no caller could carry on sensibly.
[[noreturn]] void programming_error(const std::string& message) {
  // The message is flushed before abort so a buffered stream cannot lose it.
  std::fprintf(stderr, "assertion failed: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void TypedEventRegistry::insert(std::type_index payload, Registration registration) {
  std::unique_lock lock(mutex_);
  // A later insert for the same payload type replaces the earlier registration.
  registrations_.insert_or_assign(payload, std::move(registration));
}

std::optional<TypedEventRegistry::Registration> TypedEventRegistry::find(std::type_index payload) const {
  std::shared_lock lock(mutex_);
  auto found = registrations_.find(payload);
  if (found == registrations_.end()) return std::nullopt;
  // A copy is returned, so the result stays valid after the lock is released.
  return found->second;
}

std::string event_wire_name(const std::optional<std::string>& plugin_name, std::string_view declared) {
  if (!plugin_name) return std::string(declared);
  // Plug-in "x" with "navigate" gives "plugin:x:navigate"; with no plug-in name it is just
  // "navigate".
  return "plugin:" + *plugin_name + ":" + std::string(declared);
}

void mount_typed_events(const InterfaceBuilder& builder, startup::StateManager& state) {
  auto registry = state.get<TypedEventRegistry>();
  if (!registry) {
    registry = std::make_shared<TypedEventRegistry>();
    if (!state.manage(registry, "TypedEventRegistry")) registry = state.get<TypedEventRegistry>();
  }
  for (const auto& [name, description] : builder.event_descriptions())
    registry->insert(description.payload, {builder.plugin_name()});
}

// Calling this before the events are mounted ends the process.
std::string resolve_event_name(const startup::StateManager& state, std::type_index payload, std::string_view declared) {
  auto registry = state.get<TypedEventRegistry>();
  if (!registry)
    programming_error("the typed event registry was not found in the application state; mount the events first");
  auto registration = registry->find(payload);
  if (!registration) programming_error("Event " + std::string(declared) + " not found in registry!");
  return event_wire_name(registration->plugin_name, declared);
}

}  // namespace varlo::core::registry
