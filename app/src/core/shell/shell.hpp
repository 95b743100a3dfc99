#pragma once

#include "core/shell/app_control.hpp"
#include "core/shell/clock.hpp"
#include "core/shell/notifier.hpp"
#include "core/shell/opener.hpp"
#include "core/shell/page_flow.hpp"
#include "core/shell/popover_guard.hpp"
#include "core/shell/positioner.hpp"
#include "core/shell/state_manager.hpp"
#include "core/shell/tray.hpp"
#include "core/shell/windows.hpp"

namespace varlo::core::shell {

// What core code reaches of the window shell: the GUI layer's implementations of the interfaces, the monotonic
// clock, the popover's guard and tray anchor, the pages' flow control, and the shell's state manager (where an emitter
// finds the mounted page events). `main` builds one and every handler and task gets a copy; all of them outlive the
// runtime's tasks (the workers are joined before they go).
struct Shell {
  Tray& tray;
  Windows& windows;
  Notifier& notifier;
  Opener& opener;
  AppControl& app;
  const Clock& clock;
  PopoverGuard& popover_guard;  // POPOVER_HIDDEN_AT in the application
  TrayAnchor& tray_anchor;
  const shell::StateManager& state;
  PageFlow& page_flow;  // the pages' hold on the relays
};

}  // namespace varlo::core::shell
