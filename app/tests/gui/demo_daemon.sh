#!/usr/bin/env bash
# The app on the demo daemon, as scripts/run starts it: the demo `varlo` beside the app starts the demo daemon
# through the app's own supervisor; the page sees the demo's sites, changes take effect with their events
# (demo_daemon.mjs), and quitting from the page ends both the app and the demo daemon.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
DEMO_VARLO=$3
setup_test

# The app looks for `varlo` beside its own executable.
mkdir -p "$WORK/bin"
ln "$APP" "$WORK/bin/varlo-desktop" 2>/dev/null || cp "$APP" "$WORK/bin/varlo-desktop"
ln -s "$DEMO_VARLO" "$WORK/bin/varlo"
APP="$WORK/bin/varlo-desktop"
export VARLO_FAKE_RECORD="$WORK/varlo.jsonl" VARLO_DEMO_START_DELAY_MS=300 VARLO_DEMO_LOG_INTERVAL_MS=200

start_app_debuggable first
status=0
timeout 100 node "$(dirname "$0")/demo_daemon.mjs" "$DEBUG_PORT" "$UI_PACKAGE" || status=$?
daemon_pid=$(sed -n 's/^{"daemon_pid":\([0-9]*\)}$/\1/p' "$WORK/varlo.jsonl" 2>/dev/null | head -n1)
[ -n "$daemon_pid" ] && APP_PIDS+=("$daemon_pid")
[ "$status" -eq 0 ] || fail "the page checks failed"
[ -n "$daemon_pid" ] || fail "the demo varlo did not start the demo daemon: $(cat "$WORK/varlo.jsonl")"
grep -qF '"args":["daemon","start"]' "$WORK/varlo.jsonl" || fail "the app did not run varlo daemon start"

expect_exit "$first" 0 30
wait_for "the demo daemon to end after the quit" 20 bash -c "! kill -0 $daemon_pid 2>/dev/null"
echo PASS
