#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/registry/interface_builder.hpp"

// The page's TypeScript bindings written from the typed interface, so the page calls exactly the commands, argument
// names and result forms the native side declares, and hears exactly its events:
//   - one exported interface or type per record of the catalogue, named as the record, in name order, with the
//     wire's member names: a member left out when absent is `name?: T`, one written as null is `name: T | null`;
//     an enumeration is the union of its wire values, a tagged union the union of its variant objects, a wrapper
//     the wrapped type;
//   - `commands`: one member per command in list order, named in lower camel case, taking the page arguments in
//     order and passing them under their own names; a fallible command goes through `call` (the result envelope),
//     the others through `callPlain`;
//   - `events`: one member per event in name order, made by `eventBinding`.
namespace varlo::core::bindings {

// The whole file. Fails with a line saying what cannot be written: two records of one name, a reference to a record
// the catalogue does not hold, or a form the page has no type for.
std::expected<std::string, std::string> page_bindings(const registry::InterfaceBuilder& interface);

// "site_start" and "daemon-connection" give "siteStart" and "daemonConnection".
std::string lower_camel(std::string_view name);
// A variant's wire value under the snake-case rule: "AppStore" gives "app_store".
std::string snake_case(std::string_view name);

}  // namespace varlo::core::bindings
