#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <tuple>
#include <type_traits>

// The one declaration of a record or an enumeration. It names the type, its module path and doc, and lists the
// fields (wire key, member, presence rule, doc) or the variants (declared name, wire name, doc) in declaration
// order. The writer, the three readers, the parsed-value writer and the type descriptions are all derived from it.
//
// A record `R` declares itself with a function found by argument-dependent look-up:
//
//   constexpr auto record_decl(std::type_identity<R>) {
//     return json::record<R>("R", json::TYPES_MODULE, " Doc of R.")
//         .with(json::required_field("id", &R::id), json::optional_field("name", &R::name, " Doc of name."));
//   }
//
// and an enumeration `E` (whose values are 0, 1, 2, ... in declaration order) with `enum_decl`. Docs are stored as
// the declaration's doc comment gives them: each line starts with one blank, lines joined by a line feed.
namespace varlo_rpc::json {

inline constexpr std::string_view TYPES_MODULE = "varlo_rpc::types";
inline constexpr std::string_view ERROR_MODULE = "varlo_rpc::error";

enum class Presence : std::uint8_t {
  required,   // always written; reading fails when missing
  optional,   // written only when present; missing or null reads as absent
  defaulted,  // always written; missing takes the default member value; null is refused
  nullable,   // always written, as null when absent; a missing key or null reads as absent, while a positional
              // array must still hold it (the app's own page records, which the page reads with every key there)
};

template <class C, class M>
struct FieldDecl {
  using Class = C;
  using Type = M;
  std::string_view key;
  M C::*member;
  Presence presence;
  std::string_view doc;
};

template <class C, class M>
constexpr FieldDecl<C, M> required_field(std::string_view key, M C::*member, std::string_view doc = {}) {
  return {key, member, Presence::required, doc};
}

template <class C, class M>
constexpr FieldDecl<C, std::optional<M>> optional_field(std::string_view key, std::optional<M> C::*member,
                                                        std::string_view doc = {}) {
  return {key, member, Presence::optional, doc};
}

template <class C, class M>
constexpr FieldDecl<C, std::optional<M>> nullable_field(std::string_view key, std::optional<M> C::*member,
                                                        std::string_view doc = {}) {
  return {key, member, Presence::nullable, doc};
}

// The default is the member's own initial value in the record's definition.
template <class C, class M>
constexpr FieldDecl<C, M> defaulted_field(std::string_view key, M C::*member, std::string_view doc = {}) {
  return {key, member, Presence::defaulted, doc};
}

// Where a declaration stands, with the accessors of std::source_location. Kept as plain values because a
// std::source_location points at compiler-made data that GCC 12 places beside each copy of a constant declaration,
// which the address sanitizer's bookkeeping then refers to after the linker dropped the duplicate copies.
struct DeclaredAt {
  const char* file = "";
  std::uint_least32_t line_number = 0;
  std::uint_least32_t column_number = 0;

  constexpr DeclaredAt() = default;
  constexpr DeclaredAt(const std::source_location& at)
      : file(at.file_name()), line_number(at.line()), column_number(at.column()) {}

  constexpr const char* file_name() const { return file; }
  constexpr std::uint_least32_t line() const { return line_number; }
  constexpr std::uint_least32_t column() const { return column_number; }
};

struct TypeHead {
  std::string_view name;
  std::string_view module;
  std::string_view doc;
  DeclaredAt location;
  // Described with the snake-case rename rules for fields and variants. Off for a record whose declared field
  // names are its wire keys as they stand and which therefore carries no rename rule (the error record).
  bool rename_rule = true;
  // The inline payload of a tagged variant (`Event::Action`): read from an object only, named "struct variant
  // <name>" in type errors, and never a named type of its own in the type descriptions.
  bool variant_payload = false;
  // For the variant list of an adjacently tagged union: the member names of the tag and of the payload. The union
  // is described under this head; the enumeration itself is no type of its own.
  std::string_view tag = {};
  std::string_view content = {};
};

template <class T, class... Fields>
struct RecordDecl : TypeHead {
  std::tuple<Fields...> fields;
  static constexpr std::size_t field_count = sizeof...(Fields);
};

template <class T>
struct RecordHead : TypeHead {
  constexpr RecordHead without_rename_rule() const {
    RecordHead copy = *this;
    copy.rename_rule = false;
    return copy;
  }

  template <class... Fields>
  constexpr RecordDecl<T, Fields...> with(Fields... fields) const {
    static_assert(sizeof...(Fields) <= 64, "a record holds at most 64 fields");
    static_assert((std::is_same_v<typename Fields::Class, T> && ...), "fields must be members of the record");
    return {{*this}, std::tuple<Fields...>{fields...}};
  }
};

template <class T>
constexpr RecordHead<T> record(std::string_view name, std::string_view module, std::string_view doc,
                               std::source_location location = std::source_location::current()) {
  return {{name, module, doc, location}};
}

// The payload record of one variant of a tagged union, named after the union and the variant ("Event::Action").
template <class T>
constexpr RecordHead<T> variant_payload(std::string_view name,
                                        std::source_location location = std::source_location::current()) {
  RecordHead<T> head{{name, {}, {}, location}};
  head.variant_payload = true;
  return head;
}

struct VariantDecl {
  std::string_view name;  // declared name, upper camel case
  std::string_view wire;  // snake case name on the wire
  std::string_view doc;
};

constexpr VariantDecl variant(std::string_view name, std::string_view wire, std::string_view doc = {}) {
  return {name, wire, doc};
}

template <class E, std::size_t N>
struct EnumDecl : TypeHead {
  std::array<VariantDecl, N> variants;
  std::array<std::string_view, N> wire_names;
  static constexpr std::size_t variant_count = N;
};

template <class E>
struct EnumHead : TypeHead {
  template <class... V>
  constexpr EnumDecl<E, sizeof...(V)> with(V... vs) const {
    return {{*this}, {vs...}, {vs.wire...}};
  }
};

template <class E>
constexpr EnumHead<E> enumeration(std::string_view name, std::string_view module, std::string_view doc,
                                  std::source_location location = std::source_location::current()) {
  static_assert(std::is_enum_v<E>);
  return {{name, module, doc, location}};
}

// The variants of an adjacently tagged union, written {"<tag>":"<wire name>","<content>":<payload>}. The
// enumeration `E` lists them; the union type holds the payloads and has its own codec.
template <class E>
constexpr EnumHead<E> tagged_union(std::string_view name, std::string_view module, std::string_view doc,
                                   std::string_view tag, std::string_view content,
                                   std::source_location location = std::source_location::current()) {
  EnumHead<E> head = enumeration<E>(name, module, doc, location);
  head.tag = tag;
  head.content = content;
  return head;
}

template <class T>
concept DeclaredRecord = requires { record_decl(std::type_identity<T>{}); };

template <class T>
concept DeclaredEnum = requires { enum_decl(std::type_identity<T>{}); };

template <DeclaredRecord T>
inline constexpr auto record_of = record_decl(std::type_identity<T>{});

template <DeclaredEnum T>
inline constexpr auto enum_of = enum_decl(std::type_identity<T>{});

// Calls `f(field, index)` for every field of record `T` in declaration order.
template <DeclaredRecord T, class F>
constexpr void for_each_field(F&& f) {
  std::apply(
      [&](const auto&... fields) {
        std::size_t i = 0;
        (f(fields, i++), ...);
      },
      record_of<T>.fields);
}

template <DeclaredEnum E>
constexpr std::string_view wire_name(E e) {
  return enum_of<E>.variants[static_cast<std::size_t>(e)].wire;
}

}  // namespace varlo_rpc::json
