#!/usr/bin/env bash
# The web views draw in software on any display: started without the --disable-gpu the other tests give it, on a
# display that offers OpenGL (Xvfb's), the app's web engine leaves OpenGL off and both windows show their pages
# (software_drawing.mjs reads the engine's own report).
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
setup_test
unset QTWEBENGINE_CHROMIUM_FLAGS

start_app_debuggable first
wait_for "the main window to show the page" 40 main_shows_page
timeout 60 node "$(dirname "$0")/software_drawing.mjs" "$DEBUG_PORT" "$UI_PACKAGE" ||
  fail "the web engine started OpenGL"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
