#include "core/bridge/page_calls.hpp"

#include <utility>

#include "core/commands/app.hpp"
#include "core/context/permission_gate.hpp"
#include "varlo_rpc/json/codec.hpp"

namespace varlo::core::bridge {

commands::CommandAnswer success_json(std::string json) {
  return {true, std::move(json)};
}

commands::CommandAnswer failure_text(std::string_view text) {
  auto json = varlo_rpc::json::to_json(std::string(text));
  // Only text that is not UTF-8 fails to be written, and the page's own names arrive as UTF-8.
  return {false, json ? std::move(*json) : std::string(R"("the failure text is not UTF-8")")};
}

PageCalls::PageCalls(const config::PermissionTable& table, const commands::App& app,
                     const commands::CommandHandler& commands, FacilityCommands& facilities)
    : table_(table), app_(app), commands_(commands), facilities_(facilities) {}

void PageCalls::invoke(PageInvocation call) {
  auto admitted = admit_page_call(table_, {call.window, call.page_url, call.command});
  if (!admitted) {
    call.answer(failure_text(admitted.error()));
    return;
  }
  if (admitted->kind == CommandKind::facility) {
    facilities_.invoke(
        {std::move(call.window), std::move(call.command), std::move(call.args_json), std::move(call.answer)});
    return;
  }
  // The handler either takes the invocation (and answers it, now or from its task) or leaves it unanswered.
  commands::Invocation invocation{call.command, std::move(call.args_json), std::move(call.window), call.answer};
  if (!commands_ || !commands_(app_, invocation)) call.answer(commands::unknown_command(call.command));
}

}  // namespace varlo::core::bridge
