#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace varlo::core::testing {

// Keeps what the app's log targets write while it lives. Made before the threads that log start and dropped after
// they stopped, since a logger's sinks cannot change while it logs.
class LogCapture {
 public:
  // Which loggers: the named targets, or every logger that could write (all targets, the client's logger and
  // spdlog's default logger), the latter all at level trace.
  enum class Scope { targets, everything };

  // The named targets; `level`, when given, is theirs while the capture lives (the configured one comes back after).
  explicit LogCapture(std::initializer_list<std::string_view> targets,
                      std::optional<spdlog::level::level_enum> level = std::nullopt);
  explicit LogCapture(Scope scope);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each record as "<level> <message>", in order.
  std::vector<std::string> lines() const;
  // Each record as a "[<level>] <target>: <message>" line.
  std::string text() const;

 private:
  class Sink;
  void attach(std::shared_ptr<spdlog::logger> logger, std::optional<spdlog::level::level_enum> level);

  std::shared_ptr<Sink> sink_;
  std::vector<std::pair<std::shared_ptr<spdlog::logger>, spdlog::level::level_enum>> loggers_;  // with their level
  std::shared_ptr<spdlog::logger> previous_default_;
  bool client_registered_ = false;
};

}  // namespace varlo::core::testing
