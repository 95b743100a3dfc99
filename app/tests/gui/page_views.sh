#!/usr/bin/env bash
# Both windows' pages against a daemon: page_views.mjs drives them, takes screenshots into the artefact folder, and
# this script checks that the site detail followed the site's log and let it go when it closed.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
FAKE_DAEMON=$3
ARTEFACTS=$4
setup_test
mkdir -p "$ARTEFACTS"

run_page_checks page_views.mjs 150 "$ARTEFACTS"

follow_line=$(grep -nF '\"method\":\"varlo_subscribe_logs\"' "$WORK/requests.jsonl" | head -n1 | cut -d: -f1)
unfollow_line=$(grep -nF '\"method\":\"varlo_unsubscribe_logs\"' "$WORK/requests.jsonl" | head -n1 | cut -d: -f1)
[ -n "$follow_line" ] || fail "the detail did not follow the site's log: $(cat "$WORK/requests.jsonl")"
grep -F '\"method\":\"varlo_subscribe_logs\"' "$WORK/requests.jsonl" | grep -qF '\"source\":\"blog.local\"' ||
  fail "the follow was not for the site"
[ -n "$unfollow_line" ] && [ "$unfollow_line" -gt "$follow_line" ] ||
  fail "closing the detail did not let the follow go: $(cat "$WORK/requests.jsonl")"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
