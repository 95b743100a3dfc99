/*
 * Checks how doctor checks and reports, and agent skill records with their enumerations, are read
 * from and written to JSON. Each case pairs an input with the text it writes back or the exact
 * error. Objects and positional arrays are both accepted, and one bad element fails the whole list
 * that holds it.
 */
#include "varlo_rpc/types/doctor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_cases.hpp"
#include "varlo_rpc/types/skills.hpp"

namespace varlo_rpc {
namespace {

using json::testing::Input;

TEST(DoctorCheck, AbsentHintIsNeverWritten) {
  // hint is optional: absent, null or a missing third array element all read as absent, and an
  // absent hint is never written. Escaped quotes, backslashes and line feeds round trip, and
  // status names match only in exact lower case.
  json::testing::expect_in_every_input<DoctorCheck>({
      {R"({"status":"ok","label":"cloudflared"})", R"({"status":"ok","label":"cloudflared"})"},
      {R"({"label":"x","status":"warn","hint":null})", R"({"status":"warn","label":"x"})"},
      {R"(["error","x"])", R"({"status":"error","label":"x"})"},
      {R"(["error","x",null])", R"({"status":"error","label":"x"})"},
      {R"(["error","a\"b\\c\nd","e\"f"])", R"({"status":"error","label":"a\"b\\c\nd","hint":"e\"f"})"},
      {R"(["error"])", "invalid length 1, expected struct DoctorCheck with 3 elements"},
      {"{}", "missing field `status`"},
      {R"({"status":"Warn","label":"x"})", "unknown variant `Warn`, expected one of `ok`, `warn`, `error`"},
  });
}

TEST(DoctorReport, OneBadCheckFailsTheReport) {
  // Checks inside the list may mix array and object forms, and one unknown status fails the whole
  // report.
  json::testing::expect_in_every_input<DoctorReport>({
      {R"({"checks":[]})", R"({"checks":[]})"},
      {R"([[["ok","a"],{"label":"b","status":"warn","hint":"h"}]])",
       R"({"checks":[{"status":"ok","label":"a"},{"status":"warn","label":"b","hint":"h"}]})"},
      {"{}", "missing field `checks`"},
      {"[]", "invalid length 0, expected struct DoctorReport with 1 element"},
      {R"({"checks":[{"status":"ok","label":"a"},{"status":"fatal","label":"b"}]})",
       "unknown variant `fatal`, expected one of `ok`, `warn`, `error`"},
  });
}

// Escaped backslashes in the path round trip unchanged, and all four members are required.
TEST(AgentSkill, ReadAndWrittenBackByteForByte) {
  const std::string skill =
      R"({"target":"codex","label":"Codex","state":"outdated","path":"C:\\Users\\me\\.agents\\skills\\varlo\\SKILL.md"})";
  json::testing::expect_in_every_input<AgentSkill>({
      {skill, skill},
      {R"(["codex","Codex","outdated","C:\\Users\\me\\.agents\\skills\\varlo\\SKILL.md"])", skill},
      {json::testing::without(skill, {"path"}), "missing field `path`"},
      {"{}", "missing field `target`"},
      {"5", "invalid type: integer `5`, expected struct AgentSkill"},
      {R"(["codex","Codex","outdated"])", "invalid length 3, expected struct AgentSkill with 4 elements"},
  });
  // The second element lacks label, so reading the whole list fails.
  const std::string list = "[" + skill + "," + json::testing::without(skill, {"label"}) + "]";
  EXPECT_EQ(json::testing::outcome<std::vector<AgentSkill>>(Input::text, list), "missing field `label`");
  // A lone 0xff byte is not valid UTF-8, so the path cannot be written.
  EXPECT_EQ(json::to_json(AgentSkill{SkillTarget::Codex, "Codex", SkillState::Installed, "/home/\xff"}).error().message,
            "path contains invalid UTF-8 characters");
}

TEST(SkillTarget, WireNamesAndTheParameterList) {
  // Multi-word targets use snake_case, and the hyphenated form is rejected.
  const std::string four = "one of `claude_code`, `codex`, `cursor`, `moldry`";
  json::testing::expect_in_every_input<SkillTarget>({
      {R"("moldry")", R"("moldry")"},
      {R"({"moldry":null})", R"("moldry")"},
      {R"("Moldry")", "unknown variant `Moldry`, expected " + four},
      {R"("claude-code")", "unknown variant `claude-code`, expected " + four},
  });
  // A list is written as an array of wire names.
  EXPECT_EQ(*json::to_json(std::vector<SkillTarget>{SkillTarget::ClaudeCode}), R"(["claude_code"])");
}

TEST(SkillState, WireNames) {
  EXPECT_EQ(*json::to_json(SkillState::DetectedNotInstalled), R"("detected_not_installed")");
  EXPECT_EQ(json::from_json<SkillState>(R"("not_detected")"), SkillState::NotDetected);
  // Reading matches wire names only, so the declared variant name fails.
  EXPECT_EQ(json::from_json<SkillState>(R"("NotDetected")").error().message(),
            "unknown variant `NotDetected`, expected one of `installed`, `outdated`, `detected_not_installed`, "
            "`not_detected`");
}

}  // namespace
}  // namespace varlo_rpc
