#!/usr/bin/env bash
# The main window's saved geometry comes back; a damaged or hostile window-state file is ignored (the window takes
# its configured size) and written anew at once; the popover's entry is never used.
source "$(dirname "$0")/gui_lib.sh"
setup_test

file=$(window_state_file)
mkdir -p "$(dirname "$file")"
geometry() { echo "\"x\":$1,\"y\":$2,\"width\":$3,\"height\":$4,\"maximized\":false,\"fullscreen\":false,\"decorated\":true"; }

# name | how to lay the file out | expected main geometry
run_case() {
  local name=$1 arrange=$2 expected=$3
  rm -rf "$file"
  eval "$arrange"
  start_app "$name"
  wait_for "$name: the main window" 40 main_is_viewable
  [ "$(main_geometry)" = "$expected" ] || fail "$name: main window at $(main_geometry), expected $expected"
  signal_own TERM "${!name}"
  expect_exit "${!name}" 0
  grep -q '"main":{"decorated":true' "$file" || fail "$name: the file was not written anew: $(head -c 200 "$file")"
  ! grep -q menubar "$file" || fail "$name: the popover's geometry was saved"
}

run_case restored "echo '{\"main\":{$(geometry 40 30 800 600)},\"menubar\":{$(geometry 5 5 100 100)}}' >\$file" "800x600+40+30"
run_case not_json "echo 'not json {' >\$file" "960x680+0+0"
run_case huge_size "echo '{\"main\":{$(geometry 0 0 99999999 600)}}' >\$file" "960x680+0+0"
run_case wrong_kind "echo '{\"main\":{$(geometry '\"0\"' 0 800 600)}}' >\$file" "960x680+0+0"
run_case off_screen "echo '{\"main\":{$(geometry 30000 30000 800 600)}}' >\$file" "800x600+0+0"
run_case too_small "echo '{\"main\":{$(geometry 0 0 10 10)}}' >\$file" "720x520+0+0"
run_case pipe "mkfifo \$file" "960x680+0+0"
run_case oversized "head -c 200000 /dev/zero | tr '\\\\0' ' ' >\$file" "960x680+0+0"

# A main window saved maximized or full screen, started with --hidden, stays hidden: the saved state only decides
# how it shows later.
for state in maximized fullscreen; do
  echo "{\"main\":{$(geometry 40 30 800 600 | sed "s/\"$state\":false/\"$state\":true/")}}" >"$file"
  grep -q "\"$state\":true" "$file" || fail "$state: the case was not laid out"
  start_app "hidden_$state" --hidden
  wait_for "$state: the hidden main window" 40 main_is_unmapped
  wait_for "$state: the instance socket" 10 test -S "$(instance_socket)"
  ! main_is_viewable || fail "$state: the main window shows although started with --hidden"
  pid="hidden_$state"
  signal_own TERM "${!pid}"
  expect_exit "${!pid}" 0
done

# A damaged file is replaced while the app runs, not only when it ends.
echo 'not json {' >"$file"
start_app running
wait_for "the main window" 40 main_is_viewable
wait_for "the damaged file to be written anew" 10 grep -q '"main":{' "$file"
signal_own TERM "$running"
expect_exit "$running" 0
echo PASS
