/*
 * Checks that Settings and SignupRequest are read from JSON with the right defaults and errors,
 * and are written back in declaration order.
 */
#include "varlo_rpc/types/settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec_cases.hpp"

namespace varlo_rpc {
namespace {

using json::testing::Input;

// This is the written form when only the two required flags are given: usage_counts defaults to
// true, auto_install_updates defaults to false, and the optional path is left out.
const std::string DEFAULTS =
    R"({"notify_on_down":true,"use_system_cloudflared":false,"usage_counts":true,"auto_install_updates":false})";

// The same defaults hold in every form and from every kind of input.
TEST(Settings, DefaultsDifferPerField) {
  // Defaults apply only when a field is absent. An explicit null is rejected for either defaulted
  // flag, though null is accepted for the optional path in the third array position.
  json::testing::expect_in_every_input<Settings>({
      {R"({"notify_on_down":true,"use_system_cloudflared":false})", DEFAULTS},
      {R"({"use_system_cloudflared":false,"notify_on_down":true,"usage_counts":false})",
       R"({"notify_on_down":true,"use_system_cloudflared":false,"usage_counts":false,"auto_install_updates":false})"},
      {"[true,false]", DEFAULTS},
      {"[true,false,null]", DEFAULTS},
      {"[true,false,null,false]",
       R"({"notify_on_down":true,"use_system_cloudflared":false,"usage_counts":false,"auto_install_updates":false})"},
      {R"({"cloudflared_path":"/opt/cf","notify_on_down":false,"use_system_cloudflared":true,"auto_install_updates":true})",
       R"({"notify_on_down":false,"use_system_cloudflared":true,"cloudflared_path":"/opt/cf","usage_counts":true,)"
       R"("auto_install_updates":true})"},
      {"[true]", "invalid length 1, expected struct Settings with 5 elements"},
      {"[]", "invalid length 0, expected struct Settings with 5 elements"},
      {R"({"notify_on_down":true,"use_system_cloudflared":false,"usage_counts":null})",
       "invalid type: null, expected a boolean"},
      {R"({"notify_on_down":true,"use_system_cloudflared":false,"auto_install_updates":null})",
       "invalid type: null, expected a boolean"},
      {R"({"notify_on_down":true})", "missing field `use_system_cloudflared`"},
      {"{}", "missing field `notify_on_down`"},
      {R"({"notify_on_down":true,"use_system_cloudflared":false,"cloudflared_path":1})",
       "invalid type: integer `1`, expected path string"},
  });
  // Too many array elements fail differently by input kind: parsed input asks for fewer elements,
  // while text input reports trailing characters.
  json::testing::expect_outcomes<Settings>({
      {Input::parsed, "[true,false,null,true,true,1]", "invalid length 6, expected fewer elements in array"},
      {Input::text, "[true,false,null,true,true,1]", "trailing characters"},
  });
}

// Empty strings are valid values, and the unknown `source` member is dropped. With `name` and
// `email` both absent, the error names `name`, the first declared.
TEST(SignupRequest, ReadFromTheParsedArgument) {
  json::testing::expect_outcomes<SignupRequest>({
      {Input::parsed, R"({"consent_text":"I agree","email":"a@b.c","name":"Ann","source":"app"})",
       R"({"name":"Ann","email":"a@b.c","consent_text":"I agree"})"},
      {Input::parsed, R"({"name":"","email":"","consent_text":""})", R"({"name":"","email":"","consent_text":""})"},
      {Input::parsed, R"({"name":"Ann","consent_text":"I agree"})", "missing field `email`"},
      {Input::parsed, R"({"consent_text":"I agree"})", "missing field `name`"},
      {Input::parsed, R"(["Ann","a@b.c"])", "invalid length 2, expected struct SignupRequest with 3 elements"},
      {Input::parsed, R"(["Ann","a@b.c","c","d"])", "invalid length 4, expected fewer elements in array"},
      {Input::parsed, R"({"name":1,"email":"a@b.c","consent_text":"c"})",
       "invalid type: integer `1`, expected a string"},
  });
}

}  // namespace
}  // namespace varlo_rpc
