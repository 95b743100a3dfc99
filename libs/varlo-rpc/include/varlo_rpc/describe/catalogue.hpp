#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Descriptions of named types for the typed interface registry: each record and enumeration that a command takes
// or answers, or an event carries, is described once in a `TypeCatalogue`, with its docs, fields or variants and
// their attributes. The descriptions take no part in the JSON wire form. They are built on one thread at start-up
// and are plain values afterwards.
namespace varlo_rpc::describe {

// Where a type is declared.
struct SourceLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  template <class Where>  // std::source_location or anything with its accessors
  static SourceLocation from(const Where& where) {
    return {where.file_name(), static_cast<std::uint32_t>(where.line()), static_cast<std::uint32_t>(where.column())};
  }
  bool operator==(const SourceLocation&) const = default;
};

// The type of a field as a description shows it: a primitive, one of the catalogue's own forms (text, path,
// date-time, its generic list), nullable of another form, or a reference to a named type in the catalogue.
class TypeForm {
 public:
  enum class Kind : std::uint8_t {
    boolean,
    u16,
    u32,
    u64,
    text,
    path,           // a file-system path, presented as text
    utc_date_time,  // RFC 3339 text in UTC
    nullable,       // inner(): the form that may be null
    list,           // inner(): the element; no fixed length unless fixed_length(); elements not unique
    reference,      // identity() of a named type, with generics(); shown inline through inline_form()
    unit,           // the empty value, null on the wire (what a command that answers nothing answers)
    generic,        // a type parameter of the generic type being described, named by identity()
  };

  static TypeForm primitive(Kind kind) { return TypeForm(kind); }
  static TypeForm nullable(TypeForm inner);
  static TypeForm list(TypeForm element, std::optional<std::size_t> fixed_length = std::nullopt, bool unique = false);
  static TypeForm reference(std::string identity, std::vector<TypeForm> generics = {});
  // Inside a generic type's definition: its parameter `name`, which a reference's generics() fill in.
  static TypeForm generic(std::string name);
  // A reference that a reader of the description shows as `inline_form` instead of looking it up.
  static TypeForm inline_reference(std::string identity, std::vector<TypeForm> generics, TypeForm inline_form);

  Kind kind() const { return kind_; }
  const TypeForm& inner() const { return children_.front(); }
  const std::string& identity() const { return identity_; }
  const std::vector<TypeForm>& generics() const { return children_; }
  bool shown_inline() const { return !inline_form_.empty(); }
  const TypeForm* inline_form() const { return inline_form_.empty() ? nullptr : &inline_form_.front(); }
  std::optional<std::size_t> fixed_length() const { return fixed_length_; }
  bool unique() const { return unique_; }

  bool operator==(const TypeForm&) const = default;

 private:
  explicit TypeForm(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::vector<TypeForm> children_;     // nullable and list: the one inner form; reference: the generic arguments
  std::vector<TypeForm> inline_form_;  // at most one
  std::string identity_;
  std::optional<std::size_t> fixed_length_;
  bool unique_ = false;
};

// The role of an attribute on a field or a definition; each role is held at most once.
enum class AttributeRole : std::uint8_t {
  default_field,       // field: filled in by the reader when missing (true)
  skip_when_absent,    // field: left out of the output when its value passes the named test (ABSENT_TEST)
  nullable,            // field: may hold null (true)
  rename_all_writing,  // definition: how field and variant names become wire names when written ("snake_case")
  rename_all_reading,  // definition: the same for reading ("snake_case")
  tag,                 // definition of an adjacently tagged union: the member naming the variant
  content,             // definition of an adjacently tagged union: the member holding the payload
};

// The fixed key text of a role, for whoever renders the catalogue.
std::string_view key_text(AttributeRole role);

// The value of the skip-when-absent attribute: the test that an optional value holds nothing.
inline constexpr std::string_view ABSENT_TEST = "std::optional::has_value() == false";
inline constexpr std::string_view SNAKE_CASE = "snake_case";

struct Attribute {
  AttributeRole role;
  std::variant<bool, std::string> value;
  bool operator==(const Attribute&) const = default;
};

// Attributes in the order they were attached; attaching a role again replaces its value.
class Attributes {
 public:
  void attach(AttributeRole role, std::variant<bool, std::string> value);
  const Attribute* find(AttributeRole role) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const Attributes&) const = default;

 private:
  std::vector<Attribute> items_;
};

// One field of a record or of a variant. Absence is expressed by the attributes and a nullable type, so the
// optional flag stays false for every field the library describes.
struct FieldDescription {
  bool optional = false;
  std::optional<std::string> deprecation;
  std::string doc;
  Attributes attributes;
  TypeForm type = TypeForm::primitive(TypeForm::Kind::text);
  bool operator==(const FieldDescription&) const = default;
};

using NamedFields = std::vector<std::pair<std::string, FieldDescription>>;

// One variant of an enumeration: no fields (a unit variant), unnamed fields, or named fields.
struct VariantDescription {
  struct Unit {
    bool operator==(const Unit&) const = default;
  };
  using Unnamed = std::vector<FieldDescription>;
  using Fields = std::variant<Unit, Unnamed, NamedFields>;

  bool skip = false;
  std::string doc;
  std::optional<std::string> deprecation;
  Fields fields;
  Attributes attributes;

  static VariantDescription unit() { return {}; }
  static VariantDescription with_unnamed() {
    VariantDescription v;
    v.fields = Unnamed{};
    return v;
  }
  static VariantDescription with_named() {
    VariantDescription v;
    v.fields = NamedFields{};
    return v;
  }
  void add_unnamed(FieldDescription field) { std::get<Unnamed>(fields).push_back(std::move(field)); }
  void add_named(std::string name, FieldDescription field) {
    std::get<NamedFields>(fields).emplace_back(std::move(name), std::move(field));
  }
  bool operator==(const VariantDescription&) const = default;
};

// A record with named fields, in declaration order.
struct RecordDefinition {
  NamedFields fields;
  Attributes attributes;
  bool operator==(const RecordDefinition&) const = default;
};

// A record with one unnamed field, whose wire form is exactly that field's.
struct WrapperDefinition {
  FieldDescription field;
  Attributes attributes;
  bool operator==(const WrapperDefinition&) const = default;
};

// An enumeration: its variants in declaration order, under their declared (upper camel case) names.
struct EnumDefinition {
  std::vector<std::pair<std::string, VariantDescription>> variants;
  Attributes attributes;
  bool operator==(const EnumDefinition&) const = default;
};

using Definition = std::variant<RecordDefinition, WrapperDefinition, EnumDefinition>;

// The container attributes of a record or an enumeration definition. Anything else there is a programming error:
// the program stops at once with a message naming the type and where it is declared.
Attributes& container_attributes(Definition& definition, std::string_view type_name, const SourceLocation& where);

// The description of one named type.
struct TypeDescription {
  std::string name;
  std::string doc;  // as declared: each line starts with one blank; empty when the type has no doc
  std::optional<std::string> deprecation;
  std::string module_path;
  SourceLocation location;
  std::vector<std::string> generic_parameters;
  std::optional<Definition> definition;
  bool operator==(const TypeDescription&) const = default;
};

// The descriptions of named types, each held once under its identity (module path, "::", name), in the order in
// which they were first referred to. A type is described on its first reference; a later reference, also one made
// while the type's own description is still being built, finds the entry and builds nothing.
class TypeCatalogue {
 public:
  // Fills in the entry of a named type; it may refer to further types on the way.
  using NamedDefinition = void (*)(TypeCatalogue&, TypeDescription&);
  // The inline form of a generic list of one element type.
  using InlineBuilder = TypeForm (*)(TypeCatalogue&);

  static constexpr std::string_view LIST_IDENTITY = "varlo_rpc::describe::List";

  // The reference to a named type: on its first reference the entry is created (empty but for `where`) and filled
  // by `named_definition`.
  TypeForm reference(std::string identity, std::vector<TypeForm> generics, const SourceLocation& where,
                     NamedDefinition named_definition);

  // The catalogue's generic list of `element`, shown inline as what `inline_builder` answers.
  TypeForm generic_list(TypeForm element, InlineBuilder inline_builder);
  // The generic list of `element` with the catalogue's own inline form: a list of any length, not unique.
  TypeForm generic_list(TypeForm element);

  const TypeDescription* find(std::string_view identity) const;
  // Identities in registration order.
  const std::vector<std::string>& identities() const { return order_; }
  std::size_t size() const { return order_.size(); }

 private:
  std::map<std::string, TypeDescription, std::less<>> entries_;  // node-based: entries stay put while others arrive
  std::vector<std::string> order_;
};

}  // namespace varlo_rpc::describe
