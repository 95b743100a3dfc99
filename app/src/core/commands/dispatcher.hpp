#pragma once

#include "core/commands/command_handler.hpp"

namespace varlo::core::commands {

// The application's one command handler. Matches the invocation's name exactly (byte for byte, case-sensitive)
// against the 50 commands; false, with no answer given, for any other name. For a command it answers exactly once:
// at once for the commands that run at once, before returning; from a task of its own on the app's runtime for the
// others (the invocation moves into the task, which nothing waits for or cancels). Either way the supplied state is
// taken first, then the page arguments are read in order; the first that fails is the answer and the body does not
// run. Keeps no state; logs nothing. Called on the thread that delivers invocations.
bool dispatch_command(const commands::App& app, commands::Invocation& invocation);

}  // namespace varlo::core::commands
