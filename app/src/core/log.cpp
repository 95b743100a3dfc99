/*
 * Keeps one spdlog logger per target name, all writing through one shared standard-error sink, in
 * a map guarded by one mutex. target makes a logger on first request at the stored level,
 * set_level changes the stored level and every existing logger, and flush flushes each one.
 */
#include "core/log.hpp"

#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>

namespace varlo::core::log {

namespace {

struct Loggers {
  std::mutex mutex;
  spdlog::level::level_enum level = spdlog::level::info;
  std::shared_ptr<spdlog::sinks::stderr_sink_mt> sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> by_target;
};

Loggers& loggers() {
  // A function-local static is built on first use, and its start-up is thread-safe.
  static Loggers instance;
  return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> target(std::string_view name) {
  auto& all = loggers();
  std::lock_guard lock(all.mutex);
  if (auto it = all.by_target.find(name); it != all.by_target.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), all.sink);
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e [%l] %n: %v");
  logger->set_level(all.level);
  // Warnings and worse are flushed at once; lower levels wait for flush.
  logger->flush_on(spdlog::level::warn);
  all.by_target.emplace(std::string(name), logger);
  return logger;
}

void set_level(spdlog::level::level_enum level) {
  auto& all = loggers();
  std::lock_guard lock(all.mutex);
  all.level = level;
  for (auto& [name, logger] : all.by_target)
    logger->set_level(level);
}

void flush() {
  auto& all = loggers();
  std::lock_guard lock(all.mutex);
  for (auto& [name, logger] : all.by_target)
    logger->flush();
}

}  // namespace varlo::core::log
