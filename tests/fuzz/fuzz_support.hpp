#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "varlo_rpc/json/codec.hpp"

// What the fuzz targets share: how a failed property is reported, and the round trip every typed reader must keep.
namespace varlo_fuzz {

namespace json = varlo_rpc::json;

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The three inputs a typed reader takes: JSON text, a parsed value and a buffered value made from that text.
enum class Input : std::uint8_t { text, parsed, buffered };

// Untyped values are read from text only.
template <class T>
constexpr bool reads_trees = requires(const json::Value& v, T& out) {
  json::Codec<T>::read(v, out);
};

template <class T>
std::expected<T, json::ReadError> read_as(Input in, std::string_view text) {
  if constexpr (reads_trees<T>) {
    if (in == Input::parsed) {
      auto v = json::parse_value(text);
      if (!v) return std::unexpected(v.error());
      return json::from_value<T>(*v);
    }
    if (in == Input::buffered) {
      auto c = json::parse_content(text);
      if (!c) return std::unexpected(c.error());
      return json::from_content<T>(*c);
    }
  }
  return json::from_json<T>(text);
}

// Reads `text` as `T` through `in`; whatever was read must be written, and the written text must read back to the
// same value through every input.
template <class T>
void round_trip(Input in, std::string_view text) {
  auto value = read_as<T>(in, text);
  if (!value) {
    if (value.error().to_string().empty()) fail("a read failure without a message", text);
    return;
  }
  auto written = json::to_json(*value);
  if (!written) fail("a value that was read cannot be written", text);
  for (Input again : {Input::text, Input::parsed, Input::buffered}) {
    auto back = read_as<T>(again, *written);
    if (!back) fail("the written text does not read back", *written + "\n" + back.error().to_string());
    if (!(*back == *value)) fail("the written text reads back as another value", *written);
  }
}

}  // namespace varlo_fuzz
