/*
 * Builds the descriptions of wire types. TypeForm factories make nullable, list, reference,
 * generic and inline forms. Attributes hold at most one value per role. TypeCatalogue registers
 * each named type once under its identity and keeps the order in which identities were first
 * reached. start_field and attach_rename_rules turn a field's presence and the rename rule into
 * attribute sets.
 */
#include "varlo_rpc/describe/catalogue.hpp"

#include <cstdio>
#include <cstdlib>

#include "varlo_rpc/describe/derive.hpp"

namespace varlo_rpc::describe {

TypeForm TypeForm::nullable(TypeForm inner) {
  TypeForm form(Kind::nullable);
  form.children_.push_back(std::move(inner));
  return form;
}

// The element is the single child, and the fixed length and the unique flag are kept on the form
// itself.
TypeForm TypeForm::list(TypeForm element, std::optional<std::size_t> fixed_length, bool unique) {
  TypeForm form(Kind::list);
  form.children_.push_back(std::move(element));
  form.fixed_length_ = fixed_length;
  form.unique_ = unique;
  return form;
}

// The generic arguments become the children, so a reference with no generics has no children.
TypeForm TypeForm::reference(std::string identity, std::vector<TypeForm> generics) {
  TypeForm form(Kind::reference);
  form.identity_ = std::move(identity);
  form.children_ = std::move(generics);
  return form;
}

TypeForm TypeForm::generic(std::string name) {
  TypeForm form(Kind::generic);
  form.identity_ = std::move(name);
  return form;
}

// A reference that also carries the form to show inline, kept as the one entry of inline_form_.
TypeForm TypeForm::inline_reference(std::string identity, std::vector<TypeForm> generics, TypeForm inline_form) {
  TypeForm form = reference(std::move(identity), std::move(generics));
  form.inline_form_.push_back(std::move(inline_form));
  return form;
}

std::string_view key_text(AttributeRole role) {
  switch (role) {
    case AttributeRole::default_field:
      return "default";
    case AttributeRole::skip_when_absent:
      return "skip_when";
    case AttributeRole::nullable:
      return "nullable";
    case AttributeRole::rename_all_writing:
      return "rename_all_writing";
    case AttributeRole::rename_all_reading:
      return "rename_all_reading";
    case AttributeRole::tag:
      return "tag";
    case AttributeRole::content:
      return "content";
  }
  // Reached only for a role value outside the listed enumerators.
  return "unknown";
}

// Keeps one entry per role: attaching the same role again replaces its value in place, so the
// entry keeps its position in items_.
void Attributes::attach(AttributeRole role, std::variant<bool, std::string> value) {
  for (auto& a : items_) {
    if (a.role == role) {
      a.value = std::move(value);
      return;
    }
  }
  items_.push_back({role, std::move(value)});
}

const Attribute* Attributes::find(AttributeRole role) const {
  for (auto& a : items_)
    if (a.role == role) return &a;
  return nullptr;
}

// Returns the attributes of a record or an enum definition. Any other alternative prints a message
// and aborts the process.
Attributes& container_attributes(Definition& definition, std::string_view type_name, const SourceLocation& where) {
  if (auto* record = std::get_if<RecordDefinition>(&definition)) return record->attributes;
  if (auto* enumeration = std::get_if<EnumDefinition>(&definition)) return enumeration->attributes;
  // Only a declaration that does not fit its own kind gets here; no caller could do anything sensible about it.
  std::fprintf(stderr, "internal error: the derived description of %.*s is not a container (declared at %s:%u:%u)\n",
               static_cast<int>(type_name.size()), type_name.data(), where.file.c_str(), where.line, where.column);
  std::abort();
}

TypeForm TypeCatalogue::reference(std::string identity, std::vector<TypeForm> generics, const SourceLocation& where,
                                  NamedDefinition named_definition) {
  // Only the first reference to an identity records its location and builds its definition. Later
  // calls ignore where and named_definition and just return a reference.
  if (entries_.find(identity) == entries_.end()) {
    // The entry exists before its definition is built, so a reference back to it while building finds it.
    TypeDescription& entry = entries_[identity];
    entry.location = where;
    // Pushed before the definition is built, so a type comes before the types its definition first
    // reaches.
    order_.push_back(identity);
    named_definition(*this, entry);
  }
  return TypeForm::reference(std::move(identity), std::move(generics));
}

TypeForm TypeCatalogue::generic_list(TypeForm element, InlineBuilder inline_builder) {
  TypeForm shown = inline_builder(*this);
  return TypeForm::inline_reference(std::string(LIST_IDENTITY), {std::move(element)}, std::move(shown));
}

// The element is copied into the shown list form because it is also moved into the generics below.
TypeForm TypeCatalogue::generic_list(TypeForm element) {
  TypeForm shown = TypeForm::list(element);
  return TypeForm::inline_reference(std::string(LIST_IDENTITY), {std::move(element)}, std::move(shown));
}

const TypeDescription* TypeCatalogue::find(std::string_view identity) const {
  auto it = entries_.find(identity);
  return it == entries_.end() ? nullptr : &it->second;
}

FieldDescription start_field(std::string_view doc, json::Presence presence) {
  FieldDescription field;
  field.doc = doc;
  switch (presence) {
    case json::Presence::optional:
      // An optional field gets three attributes: defaulted, skipped when absent through
      // ABSENT_TEST, and nullable. A defaulted or a nullable field gets one each, and a required
      // field gets none.
      field.attributes.attach(AttributeRole::default_field, true);
      field.attributes.attach(AttributeRole::skip_when_absent, std::string(ABSENT_TEST));
      field.attributes.attach(AttributeRole::nullable, true);
      break;
    case json::Presence::defaulted:
      field.attributes.attach(AttributeRole::default_field, true);
      break;
    case json::Presence::nullable:
      field.attributes.attach(AttributeRole::nullable, true);
      break;
    case json::Presence::required:
      break;
  }
  return field;
}

void attach_rename_rules(Attributes& attributes) {
  // Writing and reading both use SNAKE_CASE.
  attributes.attach(AttributeRole::rename_all_writing, std::string(SNAKE_CASE));
  attributes.attach(AttributeRole::rename_all_reading, std::string(SNAKE_CASE));
}

}  // namespace varlo_rpc::describe
