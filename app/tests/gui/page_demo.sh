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

use_demo_varlo "$DEMO_VARLO"
export VARLO_DEMO_LOG_INTERVAL_MS=200

start_app_debuggable first
status=0
timeout 120 node "$(dirname "$0")/$SCRIPT" "$DEBUG_PORT" "$UI_PACKAGE" "$ARTEFACTS" || status=$?
end_demo_daemon_with_test
[ "$status" -eq 0 ] || fail "the page checks failed"
echo PASS
