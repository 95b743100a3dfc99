#pragma once

// Command descriptions derived from the one declaration of each command (core/commands/command_decl.hpp), so a
// description can never name other arguments, types or result forms than the dispatcher reads and answers.

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/commands/command_decl.hpp"
#include "core/registry/interface_builder.hpp"
#include "varlo_rpc/describe/derive.hpp"
#include "varlo_rpc/error.hpp"

namespace varlo::core::registry {

// The catalogue's one generic result record: `Result<T, E>` with the variants `Ok` (one unnamed field: the value)
// and `Err` (one unnamed field: the error). A fallible command's result refers to it with its value and
// `TunnelError`.
inline constexpr std::string_view RESULT_IDENTITY = "varlo_desktop_lib::registry::Result";

// The generic result of `value` and `error`; the record is entered on its first use.
describe::TypeForm result_reference(describe::TypeCatalogue& catalogue, describe::TypeForm value,
                                    describe::TypeForm error);

// The value a command answers: the empty value for `void`, else the form of `T`.
template <class T>
describe::TypeForm value_form(describe::TypeCatalogue& catalogue) {
  if constexpr (std::is_void_v<T>)
    return describe::TypeForm::primitive(describe::TypeForm::Kind::unit);
  else
    return describe::reference_to<T>(catalogue);
}

template <class Form>
struct ResultDescription;
template <class T>
struct ResultDescription<commands::Fallible<T>> {
  static std::optional<describe::TypeForm> of(describe::TypeCatalogue& catalogue) {
    describe::TypeForm value = value_form<T>(catalogue);
    describe::TypeForm error = describe::type_reference<varlo_rpc::TunnelError>(catalogue);
    return result_reference(catalogue, std::move(value), std::move(error));
  }
};
template <class T>
struct ResultDescription<commands::Plain<T>> {
  static std::optional<describe::TypeForm> of(describe::TypeCatalogue& catalogue) {
    return describe::reference_to<T>(catalogue);
  }
};
template <>
struct ResultDescription<commands::NoResult> {
  static std::optional<describe::TypeForm> of(describe::TypeCatalogue&) { return std::nullopt; }
};

// One command's description: its page arguments in order (the supplied parameters yield nothing), then its result
// in its result form; a named record on the way is entered into the catalogue on its first use.
template <class D>
CommandDescription describe_command(const D& decl, describe::TypeCatalogue& catalogue) {
  CommandDescription description;
  description.is_async = D::is_async;
  description.name = decl.name;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (description.arguments.emplace_back(
         std::string(decl.keys[I]), describe::reference_to<std::tuple_element_t<I, typename D::PageArgs>>(catalogue)),
     ...);
  }
  (std::make_index_sequence<std::tuple_size_v<typename D::PageArgs>>{});
  description.result = ResultDescription<typename D::ResultForm>::of(catalogue);
  description.doc = decl.doc;
  return description;
}

}  // namespace varlo::core::registry
