#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace varlo::core::log {

// The log targets, one per module that logs.
inline constexpr std::string_view SHELL_TARGET = "varlo_desktop_lib::shell";
inline constexpr std::string_view DAEMON_TARGET = "varlo_desktop_lib::daemon";
inline constexpr std::string_view UPDATER_TARGET = "varlo_desktop_lib::updater";

// The logger of one target, writing to standard error; created on first use at level Info. Any thread.
std::shared_ptr<spdlog::logger> target(std::string_view name);
inline std::shared_ptr<spdlog::logger> shell() {
  return target(SHELL_TARGET);
}
inline std::shared_ptr<spdlog::logger> daemon() {
  return target(DAEMON_TARGET);
}
inline std::shared_ptr<spdlog::logger> updater() {
  return target(UPDATER_TARGET);
}

// Sets the level of every target's logger, those created later included.
void set_level(spdlog::level::level_enum level);
// Writes out what the loggers hold; the exit path calls it last.
void flush();

}  // namespace varlo::core::log
