#!/usr/bin/env bash
# The built page's policy and rendering, checked in the app's own web view (page_policy.mjs drives both windows
# through remote debugging).
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
setup_test

start_app_debuggable first
timeout 100 node "$(dirname "$0")/page_policy.mjs" "$DEBUG_PORT" "$UI_PACKAGE" || fail "the page checks failed"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
