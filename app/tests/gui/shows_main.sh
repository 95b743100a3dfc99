#!/usr/bin/env bash
# The program starts, shows its main window with the embedded page (served from the varlo scheme; the page's root
# marks its route), keeps the popover hidden and loads its page after the main window's page shows its first screen
# (load_order.mjs), both pages in one renderer process, runs without a tray host (saying so once) and leaves with code
# 0 on termination, saving the main window's geometry only.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
setup_test

# Data left under the earlier edition's identifier moves at start-up, but never over what is already there (here a
# link that leads nowhere).
legacy=com.varlo.desktop.legacy-edition
mkdir -p "$XDG_DATA_HOME/$legacy" "$XDG_CONFIG_HOME/$legacy"
echo data >"$XDG_DATA_HOME/$legacy/sites.json"
echo config >"$XDG_CONFIG_HOME/$legacy/settings.json"
ln -s "$WORK/nowhere" "$XDG_DATA_HOME/$IDENTIFIER"

start_app_debuggable first
wait_for "the main window to show" 40 main_is_viewable
[ "$(main_geometry)" = "960x680+0+0" ] || fail "main window geometry $(main_geometry)"
wait_for "the main window to show the page" 30 main_shows_page
for id in $(xdotool search --name '^Varlo$'); do
  if xprop -id "$id" _NET_WM_WINDOW_TYPE | grep -q UTILITY; then
    [ "$(map_state "$id")" != IsViewable ] || fail "the popover shows at start"
  fi
done
wait_for "the no-tray warning" 20 grep -q "no system tray is available" "$WORK/first.log"
timeout 60 node "$(dirname "$0")/load_order.mjs" "$DEBUG_PORT" "$UI_PACKAGE" || fail "the popover's page loaded out of turn"
renderers_of_app=0
for zygote in $(ps -e -o pid=,ppid=,args= | awk -v app="$first" '$2 == app && /--type=zygote/ { print $1 }'); do
  for child in $(ps -o pid= --ppid "$zygote"); do
    if [ "$(engine_process_kind "$child")" = --type=renderer ]; then renderers_of_app=$((renderers_of_app + 1)); fi
  done
done
[ "$renderers_of_app" -eq 1 ] || fail "the two windows' pages run in $renderers_of_app renderer processes"

[ "$(cat "$XDG_CONFIG_HOME/$IDENTIFIER/settings.json")" = config ] || fail "the legacy config folder did not move"
[ "$(cat "$XDG_DATA_HOME/$legacy/sites.json")" = data ] || fail "the legacy data folder moved over a link"
[ -L "$XDG_DATA_HOME/$IDENTIFIER" ] || fail "the dangling link was replaced"

signal_own TERM "$first"
expect_exit "$first" 0
[ "$(grep -c "no system tray is available" "$WORK/first.log")" -eq 1 ] || fail "the no-tray warning is not logged once"
grep -q '"main":{' "$(window_state_file)" || fail "the main window's geometry was not saved"
! grep -q menubar "$(window_state_file)" || fail "the popover's geometry was saved"
echo PASS
