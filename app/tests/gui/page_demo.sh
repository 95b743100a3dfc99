#!/usr/bin/env bash
# The page on the demo daemon, started by the app's own supervisor as scripts/run does: page_demo.mjs starts a site
# from the main window and watches a site's log stream in its detail, taking screenshots into the artefact folder.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
DEMO_VARLO=$3
ARTEFACTS=$4
# The checks to run: page_demo.mjs unless another script is named.
SCRIPT=${5:-page_demo.mjs}
setup_test
mkdir -p "$ARTEFACTS"

# The app looks for `varlo` beside its own executable.
mkdir -p "$WORK/bin"
ln "$APP" "$WORK/bin/varlo-desktop" 2>/dev/null || cp "$APP" "$WORK/bin/varlo-desktop"
ln -s "$DEMO_VARLO" "$WORK/bin/varlo"
APP="$WORK/bin/varlo-desktop"
export VARLO_FAKE_RECORD="$WORK/varlo.jsonl" VARLO_DEMO_START_DELAY_MS=300 VARLO_DEMO_LOG_INTERVAL_MS=200

start_app_debuggable first
status=0
timeout 120 node "$(dirname "$0")/$SCRIPT" "$DEBUG_PORT" "$UI_PACKAGE" "$ARTEFACTS" || status=$?
daemon_pid=$(sed -n 's/^{"daemon_pid":\([0-9]*\)}$/\1/p' "$WORK/varlo.jsonl" 2>/dev/null | head -n1)
[ -n "$daemon_pid" ] && APP_PIDS+=("$daemon_pid")
[ "$status" -eq 0 ] || fail "the page checks failed"
echo PASS
