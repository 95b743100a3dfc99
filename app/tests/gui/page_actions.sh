#!/usr/bin/env bash
# The page's site actions in the real program against a daemon: page_actions.mjs drives the main window's page.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
FAKE_DAEMON=$3
setup_test

run_page_checks page_actions.mjs 100

grep -qF '\"method\":\"varlo_site_start\",\"params\":[\"s1\"]' "$WORK/requests.jsonl" ||
  fail "the daemon was not asked to start the site: $(cat "$WORK/requests.jsonl")"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
