#pragma once

// A page record with one unnamed field: it gives a protocol record a name of its own on the page side (an event's
// payload type) while its wire form stays exactly the wrapped record's, with no object around it.
//
//   struct UpdateProgress : core::WrapperRecord<UpdateProgress, varlo_rpc::DownloadProgress> {
//     static constexpr json::TypeHead HEAD = core::wrapper_head("UpdateProgress", UPDATER_MODULE, " Doc.");
//   };

#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "varlo_rpc/describe/derive.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core {

// The name, module path and doc of a wrapper record, and where it is declared.
constexpr varlo_rpc::json::TypeHead wrapper_head(std::string_view name, std::string_view module, std::string_view doc,
                                                 std::source_location location = std::source_location::current()) {
  return {name, module, doc, location};
}

template <class Self, class Inner>
struct WrapperRecord {
  using Wrapped = Inner;
  Inner value;

  bool operator==(const WrapperRecord&) const = default;

  static const varlo_rpc::json::TypeHead& type_head() { return Self::HEAD; }

  // One unnamed field referring to the wrapped record, which is entered into the catalogue on the way.
  static varlo_rpc::describe::Definition describe_type(varlo_rpc::describe::TypeCatalogue& catalogue) {
    varlo_rpc::describe::WrapperDefinition definition;
    definition.field.type = varlo_rpc::describe::type_reference<Inner>(catalogue);
    return definition;
  }
};

template <class T>
concept Wrapper = std::is_base_of_v<WrapperRecord<T, typename T::Wrapped>, T>;

}  // namespace varlo::core

namespace varlo_rpc::json {

template <varlo::core::Wrapper T>
struct Codec<T> {
  using Inner = Codec<typename T::Wrapped>;
  static void write(std::string& out, const T& v) { Inner::write(out, v.value); }
  static void read(TextReader& r, T& out) { Inner::read(r, out.value); }
  template <class Tag>
  static void read(const Tree<Tag>& v, T& out) {
    Inner::read(v, out.value);
  }
};

}  // namespace varlo_rpc::json
