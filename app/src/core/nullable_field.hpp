#pragma once

#include <optional>
#include <string_view>

#include "varlo_rpc/json/decl.hpp"

namespace varlo::core {

// A field of the app's own page records that is always written, as JSON null when absent, and reads as absent when
// missing or null. The codec's defaulted presence does exactly this for an optional member (its default is empty,
// and the optional's own reader takes null); this names the intent where a record declares such a field.
template <class C, class M>
constexpr varlo_rpc::json::FieldDecl<C, std::optional<M>> nullable_field(std::string_view key,
                                                                         std::optional<M> C::*member,
                                                                         std::string_view doc = {}) {
  return varlo_rpc::json::defaulted_field(key, member, doc);
}

}  // namespace varlo::core
