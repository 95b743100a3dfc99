/*
 * Looks the logger up by name on each call, so a logger the application registers later is used
 * from then on.
 */
#include "log.hpp"

#include <spdlog/spdlog.h>

#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo_rpc::detail {

std::shared_ptr<spdlog::logger> client_log() {
  if (auto registered = spdlog::get(std::string(CLIENT_LOGGER))) return registered;
  return spdlog::default_logger();
}

}  // namespace varlo_rpc::detail
