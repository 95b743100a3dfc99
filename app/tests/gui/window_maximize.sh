#!/usr/bin/env bash
# A double click on the onboarding's drag strip maximises the main window, and on the next start, where the window
# comes back maximised, gives it back its size. The window's state is read from what the shell saves when the app
# ends, since a bare X server without a window manager changes nothing on the screen.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
DEMO_VARLO=$3
setup_test
use_demo_varlo "$DEMO_VARLO"
export VARLO_DEMO_EMPTY=1
file=$(window_state_file)

# name | the state saved at the end
double_click_strip() {
  local name=$1 expected=$2
  start_app_debuggable "$name"
  wait_for "$name: the main window" 40 main_is_viewable
  timeout 90 node "$(dirname "$0")/window_maximize.mjs" "$DEBUG_PORT" "$UI_PACKAGE" "$(main_window)" ||
    fail "$name: the double click"
  signal_own TERM "${!name}"
  expect_exit "${!name}" 0
  grep -q "\"main\":{[^}]*\"maximized\":$expected" "$file" || fail "$name: saved $(head -c 300 "$file")"
}

double_click_strip first true
double_click_strip second false
end_demo_daemon_with_test
echo PASS
