#!/usr/bin/env bash
# The app on the demo daemon, as scripts/run starts it: the demo `varlo` beside the app starts the demo daemon
# through the app's own supervisor; the page sees the demo's sites, changes take effect with their events
# (demo_daemon.mjs), and quitting from the page ends both the app and the demo daemon.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
DEMO_VARLO=$3
setup_test

use_demo_varlo "$DEMO_VARLO"
export VARLO_DEMO_LOG_INTERVAL_MS=200

start_app_debuggable first
status=0
timeout 100 node "$(dirname "$0")/demo_daemon.mjs" "$DEBUG_PORT" "$UI_PACKAGE" || status=$?
end_demo_daemon_with_test
[ "$status" -eq 0 ] || fail "the page checks failed"
[ -n "$DEMO_DAEMON_PID" ] || fail "the demo varlo did not start the demo daemon: $(cat "$WORK/varlo.jsonl")"
grep -qF '"args":["daemon","start"]' "$WORK/varlo.jsonl" || fail "the app did not run varlo daemon start"

expect_exit "$first" 0 30
wait_for "the demo daemon to end after the quit" 20 bash -c "! kill -0 $DEMO_DAEMON_PID 2>/dev/null"
echo PASS
