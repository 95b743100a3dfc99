#include "page_bindings.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <variant>
#include <vector>

#include "core/registry/command_descriptions.hpp"
#include "core/shell/typed_events.hpp"

namespace varlo::core::bindings {

namespace describe = varlo_rpc::describe;
using describe::TypeForm;
using Kind = TypeForm::Kind;

namespace {

constexpr std::string_view HEADER = R"(// Bindings of the native command and event surface.
//
// WRITTEN BY varlo_gen_bindings FROM THE NATIVE REGISTRY: DO NOT EDIT. After changing
// a command, an event or a record, run `cmake --build --preset dev --target update_bindings`;
// the test registry.bindings_drift fails while this file differs from what the registry gives.
//
//   - one exported interface or type alias per record the commands and events reach,
//     named as the native record, with the wire's snake-case member names; optional
//     protocol members are `?:` (left out on the wire), nullable members of the app's
//     own records are `T | null` (always present on the wire);
//   - `commands`: one member per command, in registry order, named in lower camel
//     case, taking the page arguments in declaration order and passing them
//     unchanged under their snake-case names; fallible commands go through `call`
//     (answering `Result<T>`), plain ones and those without result through
//     `callPlain`;
//   - `events`: one member per event, in registry order, made by `eventBinding`.
// Hand-written helpers that use these (errors, facilities) live beside it.

import { call, callPlain, eventBinding, type Result } from "./runtime";
)";

// "// ---- <title> ----…" across the page's usual 77 columns.
std::string section(std::string_view title) {
  std::string line = "// ---- " + std::string(title) + " ";
  return line.append(line.size() < 77 ? 77 - line.size() : 3, '-').append("\n");
}

// What cannot be written; caught once at the top.
struct Failure {
  std::string message;
};

bool is_result(const TypeForm& form) {
  return form.kind() == Kind::reference && form.identity() == registry::RESULT_IDENTITY;
}

bool has(const describe::Attributes& attributes, describe::AttributeRole role) {
  return attributes.find(role) != nullptr;
}

// A doc comment at `indent`, or nothing for an empty doc. Every stored line starts with its one blank.
std::string doc_comment(std::string_view doc, std::string_view indent) {
  if (doc.empty()) return {};
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = doc.find('\n', start);
    std::string line(doc.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // A doc that closed the comment early would leave the rest of it as code.
    for (std::size_t at = line.find("*/"); at != std::string::npos; at = line.find("*/", at + 2))
      line.replace(at, 2, "*\\/");
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out(indent);
  if (lines.size() == 1) return out.append("/**").append(lines.front()).append(" */\n");
  out.append("/**\n");
  for (const auto& line : lines)
    out.append(indent).append(" *").append(line).append("\n");
  return out.append(indent).append(" */\n");
}

class Writer {
 public:
  explicit Writer(const registry::InterfaceBuilder& interface) : interface_(interface) {
    const auto& catalogue = interface.catalogue();
    for (const auto& identity : catalogue.identities()) {
      if (identity == registry::RESULT_IDENTITY) continue;  // the page has its own envelope (runtime's `Result`)
      const describe::TypeDescription& entry = *catalogue.find(identity);
      if (!by_name_.emplace(entry.name, &entry).second)
        throw Failure{"two records are named " + entry.name + "; the page cannot tell them apart"};
    }
  }

  std::string write() {
    std::string out(HEADER);
    out.append("\n").append(section("Records"));
    for (const auto& [name, entry] : by_name_)
      out.append("\n").append(record(*entry));
    out.append("\n").append(section("Commands, in registry order")).append("\nexport const commands = {\n");
    for (const auto& command : interface_.command_descriptions())
      out.append(command_member(command));
    out.append("};\n\nexport type Commands = typeof commands;\nexport type { Result };\n");
    out.append("\n").append(section("Events, in registry order")).append("\nexport const events = {\n");
    for (const auto& [name, event] : interface_.event_descriptions())
      out.append("  ")
          .append(lower_camel(name))
          .append(": eventBinding<")
          .append(type(event.type))
          .append(">(\"")
          .append(shell::event_wire_name(interface_.plugin_name(), name))
          .append("\"),\n");
    return out.append("};\n");
  }

 private:
  const describe::TypeDescription& named(const TypeForm& form) const {
    const auto* entry = interface_.catalogue().find(form.identity());
    if (!entry || is_result(form)) throw Failure{"no record " + form.identity() + " for the page"};
    return *entry;
  }

  // The TypeScript type of a form.
  std::string type(const TypeForm& form) const {
    switch (form.kind()) {
      case Kind::boolean:
        return "boolean";
      case Kind::u16:
      case Kind::u32:
      case Kind::u64:
        return "number";
      case Kind::text:
      case Kind::path:
      case Kind::utc_date_time:
        return "string";
      case Kind::unit:
        return "null";
      case Kind::nullable:
        return type(form.inner()) + " | null";
      case Kind::list:
        return element(form.inner());
      case Kind::reference:
        if (form.identity() == describe::TypeCatalogue::LIST_IDENTITY && form.generics().size() == 1)
          return element(form.generics().front());
        return named(form).name;
      case Kind::generic:
        break;
    }
    throw Failure{"a type parameter outside its generic record"};
  }

  std::string element(const TypeForm& form) const {
    std::string inner = type(form);
    return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
  }

  // One member of an object type: left out when absent, or always there.
  std::string member(const std::string& name, const describe::FieldDescription& field) const {
    if (has(field.attributes, describe::AttributeRole::skip_when_absent)) {
      const TypeForm& present = field.type.kind() == Kind::nullable ? field.type.inner() : field.type;
      return name + "?: " + type(present);
    }
    return name + ": " + type(field.type);
  }

  std::string record(const describe::TypeDescription& entry) const {
    std::string out = doc_comment(entry.doc, "");
    if (!entry.definition) throw Failure{"the record " + entry.name + " has no definition"};
    std::visit([&](const auto& definition) { out.append(definition_of(entry.name, definition)); }, *entry.definition);
    return out;
  }

  std::string definition_of(const std::string& name, const describe::RecordDefinition& definition) const {
    std::string out = "export interface " + name + " {\n";
    for (const auto& [field_name, field] : definition.fields)
      out.append(doc_comment(field.doc, "  ")).append("  ").append(member(field_name, field)).append(";\n");
    return out.append("}\n");
  }

  std::string definition_of(const std::string& name, const describe::WrapperDefinition& definition) const {
    return "export type " + name + " = " + type(definition.field.type) + ";\n";
  }

  std::string definition_of(const std::string& name, const describe::EnumDefinition& definition) const {
    const auto* tag = definition.attributes.find(describe::AttributeRole::tag);
    const auto* content = definition.attributes.find(describe::AttributeRole::content);
    bool renamed = has(definition.attributes, describe::AttributeRole::rename_all_writing);
    std::vector<std::string> alternatives;
    for (const auto& [variant_name, variant] : definition.variants) {
      std::string wire = "\"" + (renamed ? snake_case(variant_name) : variant_name) + "\"";
      if (!tag || !content) {
        if (!std::holds_alternative<describe::VariantDescription::Unit>(variant.fields))
          throw Failure{"the variant " + name + "::" + variant_name + " carries data but " + name + " has no tag"};
        alternatives.push_back(std::move(wire));
        continue;
      }
      std::string object = "{ " + std::get<std::string>(tag->value) + ": " + wire;
      const std::string data = "; " + std::get<std::string>(content->value) + ": ";
      if (const auto* unnamed = std::get_if<describe::VariantDescription::Unnamed>(&variant.fields)) {
        if (unnamed->size() != 1) throw Failure{"the variant " + name + "::" + variant_name + " is a tuple"};
        object.append(data).append(type(unnamed->front().type));
      } else if (const auto* fields = std::get_if<describe::NamedFields>(&variant.fields)) {
        std::string inline_object = "{ ";
        for (std::size_t i = 0; i < fields->size(); ++i)
          inline_object.append(i ? "; " : "").append(member((*fields)[i].first, (*fields)[i].second));
        object.append(data).append(inline_object).append(" }");
      }
      alternatives.push_back(object.append(" }"));
    }
    std::string one_line = "export type " + name + " =";
    for (std::size_t i = 0; i < alternatives.size(); ++i)
      one_line.append(i ? " | " : " ").append(alternatives[i]);
    if (tag == nullptr && one_line.size() + 1 <= 120) return one_line + ";\n";
    std::string out = "export type " + name + " =";
    for (const auto& alternative : alternatives)
      out.append("\n  | ").append(alternative);
    return out + ";\n";
  }

  std::string command_member(const registry::CommandDescription& command) const {
    std::string parameters;
    std::string arguments;
    for (const auto& [key, form] : command.arguments) {
      std::string parameter = lower_camel(key);
      parameters.append(parameters.empty() ? "" : ", ").append(parameter).append(": ").append(type(form));
      arguments.append(arguments.empty() ? "" : ", ").append(key == parameter ? key : key + ": " + parameter);
    }
    std::string call = "callPlain<null>";
    if (command.result && is_result(*command.result))
      call = "call<" + type(command.result->generics().front()) + ">";
    else if (command.result)
      call = "callPlain<" + type(*command.result) + ">";
    std::string object = arguments.empty() ? "{}" : "{ " + arguments + " }";
    return doc_comment(command.doc, "  ") + "  " + lower_camel(command.name) + ": (" + parameters + ") => " + call +
           "(\"" + command.name + "\", " + object + "),\n";
  }

  const registry::InterfaceBuilder& interface_;
  std::map<std::string, const describe::TypeDescription*> by_name_;
};

}  // namespace

std::string lower_camel(std::string_view name) {
  std::string out;
  bool upper_next = false;
  for (char c : name) {
    if (c == '_' || c == '-') {
      upper_next = !out.empty();
      continue;
    }
    out.push_back(upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper_next = false;
  }
  return out;
}

std::string snake_case(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (i > 0 && std::isupper(c)) out.push_back('_');
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

std::expected<std::string, std::string> page_bindings(const registry::InterfaceBuilder& interface) {
  try {
    return Writer(interface).write();
  } catch (const Failure& failure) {
    return std::unexpected(failure.message);
  }
}

}  // namespace varlo::core::bindings
