#!/usr/bin/env bash
# The page's daemon calls through the bridge, the supervisor and the fake daemon (bridge_daemon.mjs drives the
# pages and starts the daemon); this script checks what reached the daemon, and what a program started by the app
# while connected was given.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
FAKE_DAEMON=$3
setup_test

run_page_checks bridge_daemon.mjs 100

# Each request is recorded as JSON text inside a JSON string.
grep -qF '\"method\":\"varlo_sites\"' "$WORK/requests.jsonl" ||
  fail "the daemon was not asked for the sites: $(cat "$WORK/requests.jsonl")"
grep -qF '\"method\":\"varlo_site\",\"params\":[\"gone\"]' "$WORK/requests.jsonl" ||
  fail "the daemon was not asked for the site: $(cat "$WORK/requests.jsonl")"

# A program the app starts holds nothing of the app's beyond the null device on its standard streams: not the daemon
# connection, which was live when the link was opened.
wait_for "the link at the desktop" 20 test -s "$VARLO_DESKTOP_RECORD"
expected='{"program":"xdg-open","args":["https://example.com/while-connected"],"null_streams":[true,true,true],"inherited_fds":[]}'
[ "$(cat "$VARLO_DESKTOP_RECORD")" = "$expected" ] || fail "the desktop was given: $(cat "$VARLO_DESKTOP_RECORD")"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
