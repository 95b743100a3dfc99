#!/usr/bin/env bash
# Started with --hidden, the main window is created and hidden; a second launch (any arguments, --hidden too) hands
# over and exits 0, and the running instance brings the main window forward.
source "$(dirname "$0")/gui_lib.sh"
setup_test

start_app first --hidden
wait_for "the hidden main window" 40 main_is_unmapped
wait_for "the instance socket" 10 test -S "$(instance_socket)"
! main_is_viewable || fail "the main window shows although started with --hidden"

# The second launch moves legacy data too, before it hands over (under a data folder of its own here, since the
# running instance already has its folder in the shared one).
second_data="$WORK/second-data"
mkdir -p "$second_data/com.varlo.desktop.legacy-edition"
echo data >"$second_data/com.varlo.desktop.legacy-edition/sites.json"
XDG_DATA_HOME="$second_data" expect_run second 0 --hidden
[ "$(cat "$second_data/$IDENTIFIER/sites.json")" = data ] || fail "the second launch did not move the legacy data"
wait_for "the main window to come forward" 20 main_is_viewable
kill -0 "$first" || fail "the first instance ended"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
