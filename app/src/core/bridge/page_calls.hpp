#pragma once

#include <string>
#include <string_view>

#include "core/bridge/facility_commands.hpp"
#include "core/commands/command_handler.hpp"
#include "varlo_config/permission_table.hpp"

namespace varlo::core::startup {
struct App;
}

// Where each page invocation goes: through the permission gate, then to the app's command handler (its own
// commands) or to the window shell's facility commands.
namespace varlo::core::bridge {

// One invocation as the page made it.
struct PageInvocation {
  std::string window;     // the calling window's label
  std::string page_url;   // the address of the calling page when the call arrived
  std::string command;    // the name the page invoked
  std::string args_json;  // the arguments object as JSON text
  Answer answer;          // called exactly once, on any thread
};

// Success with a JSON text, and failure with a text (sent as a JSON string).
commands::CommandAnswer success_json(std::string json);
commands::CommandAnswer failure_text(std::string_view text);

class PageCalls {
 public:
  // Everything given must outlive this object.
  PageCalls(const config::PermissionTable& table, const commands::App& app, const commands::CommandHandler& commands,
            FacilityCommands& facilities);

  // Admits or refuses the call and hands it on; every call is answered exactly once: a refusal at once with the
  // gate's text, an own command by the command handler (later, from any thread, for a task) or with "Command <name>
  // not found" when the handler does not take it, a facility command by the facility. Main thread.
  void invoke(PageInvocation call);

 private:
  const config::PermissionTable& table_;
  const commands::App& app_;
  const commands::CommandHandler& commands_;
  FacilityCommands& facilities_;
};

}  // namespace varlo::core::bridge
