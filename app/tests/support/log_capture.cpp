/*
 * Captures what spdlog loggers write during a test in one in-memory sink, and puts the loggers
 * back as they were when the capture ends. The constructors attach the shared Sink to each chosen
 * logger after recording its level. With Scope::everything they also swap in a default logger and
 * register the client's logger, both writing to the same sink. The destructor undoes these steps,
 * and lines() and text() format what the sink collected.
 */
#include "support/log_capture.hpp"

#include <algorithm>
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "core/log.hpp"
#include "varlo_rpc/client/daemon_client.hpp"

namespace varlo::core::testing {

// Stores each record's level name, logger name and raw payload; the logger's formatter is never
// applied, so no time or pattern appears in a record.
class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  struct Record {
    std::string level;
    std::string target;
    std::string message;
  };

  std::vector<Record> records() {
    // Copies under the sink's own mutex, which base_sink also holds while sink_it_ runs, so a test
    // can read while other threads still log.
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    auto level = spdlog::level::to_string_view(msg.level);
    records_.push_back({std::string(level.begin(), level.end()),
                        std::string(msg.logger_name.begin(), msg.logger_name.end()),
                        std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<Record> records_;
};

LogCapture::LogCapture(std::initializer_list<std::string_view> targets, std::optional<spdlog::level::level_enum> level)
    : sink_(std::make_shared<Sink>()) {
  for (std::string_view target : targets)
    attach(log::target(target), level);
}

LogCapture::LogCapture(Scope scope) : sink_(std::make_shared<Sink>()) {
  for (std::string_view target : {log::SHELL_TARGET, log::DAEMON_TARGET, log::UPDATER_TARGET})
    attach(log::target(target), spdlog::level::trace);
  if (scope != Scope::everything) return;
  previous_default_ = spdlog::default_logger();
  auto fallback = std::make_shared<spdlog::logger>("default", sink_);
  fallback->set_level(spdlog::level::trace);
  spdlog::set_default_logger(fallback);
  auto client = std::make_shared<spdlog::logger>(std::string(varlo_rpc::CLIENT_LOGGER), sink_);
  client->set_level(spdlog::level::trace);
  spdlog::register_logger(client);
  client_registered_ = true;
}

void LogCapture::attach(std::shared_ptr<spdlog::logger> logger, std::optional<spdlog::level::level_enum> level) {
  // The level is saved before it may be changed, so the destructor restores it even when `level`
  // is none.
  loggers_.emplace_back(logger, logger->level());
  logger->sinks().push_back(sink_);
  if (level) logger->set_level(*level);
}

LogCapture::~LogCapture() {
  if (client_registered_) spdlog::drop(std::string(varlo_rpc::CLIENT_LOGGER));
  if (previous_default_) spdlog::set_default_logger(previous_default_);
  for (auto& [logger, level] : loggers_) {
    std::erase(logger->sinks(), sink_);
    logger->set_level(level);
  }
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> lines;
  for (const auto& record : sink_->records())
    lines.push_back(record.level + ' ' + record.message);
  return lines;
}

std::string LogCapture::text() const {
  std::string text;
  for (const auto& record : sink_->records())
    text += "[" + record.level + "] " + record.target + ": " + record.message + "\n";
  return text;
}

}  // namespace varlo::core::testing
