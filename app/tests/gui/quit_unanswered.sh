#!/usr/bin/env bash
# Quitting while the daemon takes the shutdown request and never answers: the app waits for the answer at most
# five seconds, then exits with code 0 (quit_unanswered.mjs quits from the page once the daemon is connected).
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
FAKE_DAEMON=$3
setup_test

echo '{"varlo_shutdown":{"none":true}}' >"$WORK/script.json"
"$FAKE_DAEMON" --script "$WORK/script.json" --record "$WORK/requests.jsonl" --on-shutdown stay \
  >"$WORK/fake_daemon.log" 2>&1 &
APP_PIDS+=($!)

start_app_debuggable first
timeout 100 node "$(dirname "$0")/quit_unanswered.mjs" "$DEBUG_PORT" "$UI_PACKAGE" "$WORK/quit_at" ||
  fail "the page checks failed"
quit_at=$(cat "$WORK/quit_at")

expect_exit "$first" 0 20
waited_ms=$((($(date +%s%N) - quit_at) / 1000000))
grep -qF '\"method\":\"varlo_shutdown\"' "$WORK/requests.jsonl" ||
  fail "the daemon was not asked to shut down: $(cat "$WORK/requests.jsonl")"
# The exit must come from the shutdown limit running out, not from skipping the wait, nor from something later:
# the five seconds and the time a busy machine needs to end the web engine, short of twice the limit.
((waited_ms >= 4000)) || fail "the app exited after $waited_ms ms without waiting for the daemon's answer"
((waited_ms < 10000)) || fail "the app exited only after $waited_ms ms: the five-second limit did not end the wait"
echo "PASS (exited $waited_ms ms after the quit)"
