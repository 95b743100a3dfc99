/*
 * Keeps the map from a payload's type identity to its registration behind a reader-writer lock,
 * and turns a lookup into the name an event travels under. resolve_event_name needs the registry
 * to be managed in the state already and the payload to be entered in it. Either miss ends the
 * process through programming_error.
 */
#include "core/shell/typed_events.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace varlo::core::shell {

namespace {

// A broken assumption about start-up order: no caller could carry on sensibly.
[[noreturn]] void programming_error(const std::string& message) {
  std::fprintf(stderr, "assertion failed: %s\n", message.c_str());
  // Flushed before the abort so the message reaches stderr even when the stream is buffered.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void TypedEventRegistry::insert(std::type_index payload, Registration registration) {
  std::unique_lock lock(mutex_);
  // Writers take the exclusive lock, and a second insert of the same type replaces the first.
  registrations_.insert_or_assign(payload, std::move(registration));
}

std::optional<TypedEventRegistry::Registration> TypedEventRegistry::find(std::type_index payload) const {
  std::shared_lock lock(mutex_);
  auto found = registrations_.find(payload);
  if (found == registrations_.end()) return std::nullopt;
  // A copy is returned, so the caller keeps using it after the shared lock is released.
  return found->second;
}

std::string event_wire_name(const std::optional<std::string>& plugin_name, std::string_view declared) {
  if (!plugin_name) return std::string(declared);
  // For example, plug-in "x" with declared "navigate" gives "plugin:x:navigate".
  return "plugin:" + *plugin_name + ":" + std::string(declared);
}

std::string resolve_event_name(const shell::StateManager& state, std::type_index payload, std::string_view declared) {
  auto registry = state.get<TypedEventRegistry>();
  if (!registry)
    programming_error("the typed event registry was not found in the application state; mount the events first");
  auto registration = registry->find(payload);
  if (!registration) programming_error("Event " + std::string(declared) + " not found in registry!");
  return event_wire_name(registration->plugin_name, declared);
}

}  // namespace varlo::core::shell
