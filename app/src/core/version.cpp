#include "core/version.hpp"

namespace varlo::core {

std::string_view app_version() {
  return VARLO_APP_VERSION;
}

}  // namespace varlo::core
