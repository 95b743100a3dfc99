#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "varlo_rpc/describe/catalogue.hpp"
#include "varlo_rpc/json/decl.hpp"
#include "varlo_rpc/json/timestamp.hpp"

// Type descriptions derived from the one declaration of each record and enumeration (json/decl.hpp), so the
// descriptions can never list other fields, docs or defaults than the codec reads and writes.
//
// The registry asks for a type with `type_reference<T>(catalogue)`, or for any field kind (a list, an optional
// value) with `reference_to<M>(catalogue)`. A type with a hand-written codec describes itself: it offers
// `static const json::TypeHead& type_head()` and `static Definition describe_type(TypeCatalogue&)`.
namespace varlo_rpc::describe {

template <class T>
concept SelfDescribed = requires(TypeCatalogue& c) {
  { T::type_head() } -> std::same_as<const json::TypeHead&>;
  { T::describe_type(c) } -> std::same_as<Definition>;
};

template <class T>
concept Described = SelfDescribed<T> || json::DeclaredRecord<T> || json::DeclaredEnum<T>;

// A field description before its type is known: the doc and the attributes that its presence rule gives.
FieldDescription start_field(std::string_view doc, json::Presence presence);
// The two rename rules of every container that has them, "snake_case" for writing and then for reading.
void attach_rename_rules(Attributes& attributes);

template <Described T>
const json::TypeHead& head_of() {
  if constexpr (SelfDescribed<T>)
    return T::type_head();
  else if constexpr (json::DeclaredRecord<T>)
    return json::record_of<T>;
  else
    return json::enum_of<T>;
}

template <Described T>
std::string identity_of() {
  const json::TypeHead& head = head_of<T>();
  return std::string(head.module).append("::").append(head.name);
}

template <Described T>
TypeForm type_reference(TypeCatalogue& catalogue);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class E>
TypeForm list_type_reference(TypeCatalogue& catalogue);

// The form of a field of kind `M`; a named type on the way is registered first.
template <class M>
TypeForm reference_to(TypeCatalogue& catalogue) {
  using K = TypeForm::Kind;
  if constexpr (std::is_same_v<M, std::string>) {
    return TypeForm::primitive(K::text);
  } else if constexpr (std::is_same_v<M, std::filesystem::path>) {
    return TypeForm::primitive(K::path);
  } else if constexpr (std::is_same_v<M, json::UtcTimestamp>) {
    return TypeForm::primitive(K::utc_date_time);
  } else if constexpr (std::is_same_v<M, bool>) {
    return TypeForm::primitive(K::boolean);
  } else if constexpr (std::is_same_v<M, std::uint16_t>) {
    return TypeForm::primitive(K::u16);
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return TypeForm::primitive(K::u32);
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return TypeForm::primitive(K::u64);
  } else if constexpr (is_optional<M>::value) {
    return TypeForm::nullable(reference_to<typename M::value_type>(catalogue));
  } else if constexpr (is_vector<M>::value) {
    using E = typename M::value_type;
    if constexpr (std::is_same_v<E, std::string>)
      return catalogue.generic_list(TypeForm::primitive(K::text));
    else
      return catalogue.generic_list(reference_to<E>(catalogue), &list_type_reference<E>);
  } else {
    static_assert(Described<M>, "no description for this field kind");
    return type_reference<M>(catalogue);
  }
}

// The inline form of a list of named `E`: the reference to `E` in a list of any length, not unique.
template <class E>
TypeForm list_type_reference(TypeCatalogue& catalogue) {
  return TypeForm::list(reference_to<E>(catalogue));
}

// The fields of a declared record in declaration order, each with its doc, the attributes of its presence rule
// and its type.
template <json::DeclaredRecord T>
NamedFields describe_fields(TypeCatalogue& catalogue) {
  NamedFields fields;
  json::for_each_field<T>([&](const auto& f, std::size_t) {
    using M = typename std::remove_cvref_t<decltype(f)>::Type;
    FieldDescription field = start_field(f.doc, f.presence);
    field.type = reference_to<M>(catalogue);
    fields.emplace_back(std::string(f.key), std::move(field));
  });
  return fields;
}

template <json::DeclaredRecord T>
Definition describe_record(TypeCatalogue& catalogue) {
  const auto& decl = json::record_of<T>;
  Definition definition = RecordDefinition{describe_fields<T>(catalogue), {}};
  if (decl.rename_rule)
    attach_rename_rules(container_attributes(definition, decl.name, SourceLocation::from(decl.location)));
  return definition;
}

template <json::DeclaredEnum E>
Definition describe_enum(TypeCatalogue&) {
  const auto& decl = json::enum_of<E>;
  EnumDefinition definition;
  for (const auto& v : decl.variants) {
    VariantDescription variant = VariantDescription::unit();
    variant.doc = v.doc;
    definition.variants.emplace_back(std::string(v.name), std::move(variant));
  }
  if (decl.rename_rule) attach_rename_rules(definition.attributes);
  return definition;
}

// One variant of a tagged union carrying `P`: a unit variant for an empty payload, the payload's own named fields
// for an inline payload record, otherwise one unnamed field referring to the named payload type.
template <class P>
VariantDescription describe_variant(TypeCatalogue& catalogue, std::string_view doc) {
  VariantDescription variant;
  if constexpr (std::is_empty_v<P>) {
    variant = VariantDescription::unit();
  } else if constexpr (json::record_of<P>.variant_payload) {
    variant = VariantDescription::with_named();
    for (auto& [name, field] : describe_fields<P>(catalogue))
      variant.add_named(std::move(name), std::move(field));
  } else {
    variant = VariantDescription::with_unnamed();
    FieldDescription field;
    field.type = type_reference<P>(catalogue);
    variant.add_unnamed(std::move(field));
  }
  variant.doc = doc;
  return variant;
}

template <json::DeclaredEnum Kind, class Payload, std::size_t... I>
void describe_variants(TypeCatalogue& catalogue, EnumDefinition& definition, std::index_sequence<I...>) {
  const auto& decl = json::enum_of<Kind>;
  (definition.variants.emplace_back(
       std::string(decl.variants[I].name),
       describe_variant<std::variant_alternative_t<I, Payload>>(catalogue, decl.variants[I].doc)),
   ...);
}

// An adjacently tagged union whose variants `Kind` lists (json::tagged_union) and whose payloads are the
// alternatives of `Payload`, in the same order.
template <json::DeclaredEnum Kind, class Payload>
Definition describe_tagged_union(TypeCatalogue& catalogue) {
  const auto& decl = json::enum_of<Kind>;
  static_assert(std::variant_size_v<Payload> == decl.variant_count, "one payload per variant");
  EnumDefinition definition;
  describe_variants<Kind, Payload>(catalogue, definition, std::make_index_sequence<decl.variant_count>{});
  attach_rename_rules(definition.attributes);
  definition.attributes.attach(AttributeRole::tag, std::string(decl.tag));
  definition.attributes.attach(AttributeRole::content, std::string(decl.content));
  return definition;
}

template <Described T>
Definition describe_type(TypeCatalogue& catalogue) {
  if constexpr (SelfDescribed<T>)
    return T::describe_type(catalogue);
  else if constexpr (json::DeclaredRecord<T>)
    return describe_record<T>(catalogue);
  else
    return describe_enum<T>(catalogue);
}

// Fills the catalogue's fresh entry for `T`: name, doc (when there is one), module path and definition.
template <Described T>
void named_definition(TypeCatalogue& catalogue, TypeDescription& entry) {
  const json::TypeHead& head = head_of<T>();
  entry.name = head.name;
  if (!head.doc.empty()) entry.doc = head.doc;
  entry.module_path = head.module;
  entry.definition = describe_type<T>(catalogue);
}

template <Described T>
TypeForm type_reference(TypeCatalogue& catalogue) {
  if constexpr (json::DeclaredRecord<T>)
    static_assert(!json::record_of<T>.variant_payload, "a variant's payload is described inside its union");
  if constexpr (json::DeclaredEnum<T>)
    static_assert(json::enum_of<T>.tag.empty(), "describe the tagged union, not the list of its variants");
  return catalogue.reference(identity_of<T>(), {}, SourceLocation::from(head_of<T>().location), &named_definition<T>);
}

}  // namespace varlo_rpc::describe
