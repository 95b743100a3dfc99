#!/usr/bin/env bash
# A daemon's burst through the real relay to the page (page_flood.mjs drives the page and starts the fake daemon);
# this script checks that the log lines skipped for the page were reported, at most once a second, and that the
# burst never overflowed the event subscription.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
FAKE_DAEMON=$3
setup_test

run_page_checks page_flood.mjs 150

# The skipped lines are told, at most once a second: once for a burst that passes within a second, and once more for
# each further second the burst takes to reach the page.
report='\[warning\] varlo_desktop_lib::daemon: skipped [0-9]* log lines for the page'
reports=$(sed -n "s/^[0-9-]*T\([0-9:.]*\) $report\$/\1/p" "$WORK/first.log")
[ -n "$reports" ] || fail "the skipped log lines were not reported"
awk -F: '{ at = ($1 * 60 + $2) * 60 + $3; if (NR > 1 && at - last < 0.995) bad = 1; last = at } END { exit bad }' \
  <<<"$reports" || fail "the skipped log lines were reported more than once a second: $reports"
overflow=$(grep "fell more than .* behind" "$WORK/first.log" || true)
[ -z "$overflow" ] || fail "the event subscription overflowed: $overflow"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
