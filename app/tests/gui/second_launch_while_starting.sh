#!/usr/bin/env bash
# A second launch while the first is still starting (it holds the lock and its socket exists, but it answers
# nothing yet: here it is stopped right then) waits for it instead of starting a second instance, hands over once the
# first goes on, and exits 0; the first then shows its main window although it was started hidden.
source "$(dirname "$0")/gui_lib.sh"
setup_test

start_app first --hidden
wait_for "the instance socket" 20 test -S "$(instance_socket)"
signal_own STOP "$first"
start_app second
# The second launch keeps waiting while the first cannot answer.
wait_for "the second launch to connect" 10 bash -c "ss -xp 2>/dev/null | grep -q 'pid=$second,' || ! kill -0 $second"
kill -0 "$second" 2>/dev/null || fail "the second launch did not wait for the starting instance"
signal_own CONT "$first"
expect_exit "$second" 0 30
wait_for "the main window to come forward" 40 main_is_viewable
kill -0 "$first" || fail "the first instance ended"
[ "$(xdotool search --name '^Varlo$' | wc -l)" -le 2 ] || fail "the second launch made windows of its own"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
