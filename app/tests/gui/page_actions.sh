#!/usr/bin/env bash
# The page's site actions in the real program against a daemon: page_actions.mjs drives the main window's page.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
FAKE_DAEMON=$3
setup_test

start_app_debuggable first
status=0
timeout 100 node "$(dirname "$0")/page_actions.mjs" "$DEBUG_PORT" "$UI_PACKAGE" "$WORK" "$FAKE_DAEMON" || status=$?
[ -f "$WORK/fake_daemon.pid" ] && APP_PIDS+=("$(cat "$WORK/fake_daemon.pid")")
[ "$status" -eq 0 ] || fail "the page checks failed"

grep -qF '\"method\":\"varlo_site_start\",\"params\":[\"s1\"]' "$WORK/requests.jsonl" ||
  fail "the daemon was not asked to start the site: $(cat "$WORK/requests.jsonl")"

kill -TERM "$first"
expect_exit "$first" 0
echo PASS
