/*
 * Keeps type-erased values in a map keyed by type, under one mutex; the typed templates in the
 * header cast them back.
 */
#include "core/shell/state_manager.hpp"

namespace varlo::core::shell {

bool StateManager::manage_erased(std::type_index type, std::string_view name, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  if (!values_.emplace(type, std::move(value)).second) return false;
  // Reached only after a successful insert, so names lists each type once, in the order of
  // placement.
  names_.emplace_back(name);
  return true;
}

std::shared_ptr<void> StateManager::get_erased(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

std::vector<std::string> StateManager::names() const {
  std::lock_guard lock(mutex_);
  return names_;
}

}  // namespace varlo::core::shell
