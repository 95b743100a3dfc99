#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace varlo_rpc::detail {

// The logger named `CLIENT_LOGGER` when the application registered one, else spdlog's default logger.
std::shared_ptr<spdlog::logger> client_log();

}  // namespace varlo_rpc::detail
