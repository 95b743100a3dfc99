#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

// The positional parameters of one JSON-RPC request. Empty (the default) means the request carries no "params"
// member at all, neither [] nor null.
class Params {
 public:
  Params() = default;

  // Each argument written by its codec, in order.
  template <class... A>
  static Params of(const A&... args) {
    Params p;
    std::size_t position = 0;
    (p.add("#" + std::to_string(++position), args), ...);
    return p;
  }

  // Elements that are already JSON texts, in order.
  static Params from_json(const std::vector<std::string>& elements);

  // Appends one argument written by its codec. A value that cannot be written (a path that is not UTF-8) makes the
  // whole request fail before anything is sent, with a text that names the parameter.
  template <class A>
  Params& add(std::string_view name, const A& value) {
    if (failure_) return *this;
    begin_element();
    if (auto written = json::write_json(array_, value); !written)
      failure_ = "cannot write parameter `" + std::string(name) + "`: " + written.error().message;
    return *this;
  }

  // Appends one element that is already a JSON text.
  Params& add_json(std::string_view element);

  bool empty() const { return array_.empty(); }
  const std::optional<std::string>& failure() const { return failure_; }
  // The array's text, e.g. ["id",{}]; empty when there are no parameters.
  std::string array_text() const { return array_.empty() ? std::string() : array_ + ']'; }

 private:
  void begin_element() { array_ += array_.empty() ? '[' : ','; }

  std::string array_;  // "[a,b" while open; the closing bracket is added by array_text
  std::optional<std::string> failure_;
};

}  // namespace varlo_rpc
