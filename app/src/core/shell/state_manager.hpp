#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace varlo::core::shell {

// The application's shared state, one value per type, placed at start-up and living until the process ends. Commands
// and tasks reach a value through a shared handle. Any thread.
class StateManager {
 public:
  // Places `value` under its type, named `name` for messages; false, and nothing changes, when that type already
  // holds a value.
  template <class T>
  bool manage(std::shared_ptr<T> value, std::string_view name) {
    return manage_erased(typeid(T), name, std::move(value));
  }

  // The value placed under `T`, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get_erased(typeid(T)));
  }

  // The names of the placed values, in the order they were placed.
  std::vector<std::string> names() const;

  bool manage_erased(std::type_index type, std::string_view name, std::shared_ptr<void> value);
  std::shared_ptr<void> get_erased(std::type_index type) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
  std::vector<std::string> names_;
};

}  // namespace varlo::core::shell
