/*
 * Defines the catalogue's generic Result record with parameters T and E and hands out references
 * to it. result_reference passes result_definition to the catalogue together with the value and
 * error forms and this line's source location.
 */
#include "core/registry/command_descriptions.hpp"

#include <source_location>

namespace varlo::core::registry {

namespace {

void result_definition(describe::TypeCatalogue&, describe::TypeDescription& entry) {
  using describe::TypeForm;
  entry.name = "Result";
  // The module path is the identity up to its last "::", giving "varlo_desktop_lib::registry".
  entry.module_path = RESULT_IDENTITY.substr(0, RESULT_IDENTITY.rfind("::"));
  entry.generic_parameters = {"T", "E"};
  describe::EnumDefinition definition;
  // Ok, then Err, each with one unnamed field whose type is the generic parameter T or E.
  for (auto [variant, parameter] : {std::pair{"Ok", "T"}, std::pair{"Err", "E"}}) {
    describe::VariantDescription described = describe::VariantDescription::with_unnamed();
    describe::FieldDescription field;
    field.type = TypeForm::generic(parameter);
    described.add_unnamed(std::move(field));
    definition.variants.emplace_back(variant, std::move(described));
  }
  entry.definition = std::move(definition);
}

}  // namespace

describe::TypeForm result_reference(describe::TypeCatalogue& catalogue, describe::TypeForm value,
                                    describe::TypeForm error) {
  return catalogue.reference(std::string(RESULT_IDENTITY), {std::move(value), std::move(error)},
                             describe::SourceLocation::from(std::source_location::current()), &result_definition);
}

}  // namespace varlo::core::registry
