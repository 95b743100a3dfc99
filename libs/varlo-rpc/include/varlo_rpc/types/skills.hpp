/*
 * Lists the agent tools that can load a skill, the states that skill can be in, and the daemon's
 * report for each tool, with their codec declarations. AgentSkill joins one SkillTarget and one
 * SkillState with a display label and a file path.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "varlo_rpc/json/codec.hpp"

namespace varlo_rpc {

enum class SkillTarget : std::uint8_t { ClaudeCode, Codex, Cursor, Moldry };

constexpr auto enum_decl(std::type_identity<SkillTarget>) {
  return json::enumeration<SkillTarget>("SkillTarget", json::TYPES_MODULE,
                                        " Agent tools that load skills from a folder in the user's home.")
      .with(json::variant("ClaudeCode", "claude_code", " `~/.claude/skills/varlo/SKILL.md`, detected by `~/.claude`."),
            json::variant("Codex", "codex", " `~/.agents/skills/varlo/SKILL.md`, detected by `~/.codex`."),
            json::variant("Cursor", "cursor", " `~/.cursor/skills/varlo/SKILL.md`, detected by `~/.cursor`."),
            json::variant("Moldry", "moldry", " `~/.moldry/skills/varlo/SKILL.md`, detected by `~/.moldry`."));
}

// A value-initialized SkillState is Installed, the zero enumerator, so an AgentSkill built in code
// reads as installed until state is set.
enum class SkillState : std::uint8_t { Installed, Outdated, DetectedNotInstalled, NotDetected };

constexpr auto enum_decl(std::type_identity<SkillState>) {
  return json::enumeration<SkillState>("SkillState", json::TYPES_MODULE, "")
      .with(json::variant("Installed", "installed"),
            json::variant("Outdated", "outdated", " Installed, but written by a different `varlo` version."),
            json::variant("DetectedNotInstalled", "detected_not_installed"),
            json::variant("NotDetected", "not_detected"));
}

// The daemon's report on the agent skill for one tool.
struct AgentSkill {
  // Value-initialized to the first enumerator of SkillTarget.
  SkillTarget target{};
  std::string label;
  SkillState state{};
  // Held as a filesystem path rather than a string, so its text form follows the platform's path
  // conventions.
  std::filesystem::path path;
  bool operator==(const AgentSkill&) const = default;
};

constexpr auto record_decl(std::type_identity<AgentSkill>) {
  return json::record<AgentSkill>("AgentSkill", json::TYPES_MODULE, "")
      .with(json::required_field("target", &AgentSkill::target), json::required_field("label", &AgentSkill::label),
            json::required_field("state", &AgentSkill::state), json::required_field("path", &AgentSkill::path));
}

}  // namespace varlo_rpc
