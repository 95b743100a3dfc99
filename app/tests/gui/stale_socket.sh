#!/usr/bin/env bash
# After a crash the socket file stays behind; the next launch becomes the running instance anyway, and later
# launches hand over to it.
source "$(dirname "$0")/gui_lib.sh"
setup_test

start_app crashed
wait_for "the first main window" 40 main_is_viewable
signal_own KILL "$crashed"
wait "$crashed" 2>/dev/null || true
test -S "$(instance_socket)" || fail "no socket file was left behind"
wait_for "the crashed window to go" 10 bash -c "! xdotool search --name '^Varlo\$' >/dev/null"

start_app first --hidden
wait_for "the hidden main window" 40 main_is_unmapped
expect_run second 0
wait_for "the main window to come forward" 20 main_is_viewable

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
