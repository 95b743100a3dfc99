/*
 * Gives each facility alternative of the variant a fixed name for logs and test traces.
 */
#include "core/commands/app.hpp"

namespace varlo::core::commands {

std::string_view facility_name(const Facility& facility) {
  static constexpr std::string_view NAMES[] = {"single_instance", "updater",   "logging",   "window_state",
                                               "autostart",       "clipboard", "dialogs",   "file_access",
                                               "notifications",   "opener",    "positioner"};
  // Names are picked by variant index, so they must follow the variant's order; this check catches
  // only a count mismatch.
  static_assert(std::size(NAMES) == std::variant_size_v<Facility>);
  return NAMES[facility.index()];
}

}  // namespace varlo::core::commands
