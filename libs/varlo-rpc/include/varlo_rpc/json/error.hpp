#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace varlo_rpc::json {

// Where a failure in JSON text was noticed: line counted from 1, column counted in bytes on that line.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

// One failed read. Failures from JSON text carry the position at which they were noticed; the text shown to a
// person is the message followed by " at line L column C".
class ReadError {
 public:
  explicit ReadError(std::string message, std::optional<Position> position = std::nullopt)
      : message_(std::move(message)), position_(position) {}

  const std::string& message() const { return message_; }
  const std::optional<Position>& position() const { return position_; }
  std::string to_string() const;

  bool operator==(const ReadError&) const = default;

 private:
  std::string message_;
  std::optional<Position> position_;
};

// One failed write; the only one is a path whose name is not valid UTF-8.
struct WriteError {
  std::string message;
  bool operator==(const WriteError&) const = default;
};

inline constexpr const char* PATH_NOT_UTF8 = "path contains invalid UTF-8 characters";

}  // namespace varlo_rpc::json
