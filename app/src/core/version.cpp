/*
 * Reports the version named in the built-in configuration's identity.
 */
#include "core/version.hpp"

#include "varlo_config/app_config.hpp"

namespace varlo::core {

std::string_view app_version() {
  return config::app_config().identity.version;
}

}  // namespace varlo::core
