#!/usr/bin/env bash
# The popover on the demo daemon, opened from an XEmbed tray (trayer): its window keeps the height of its content as
# sites come and go, the list stops growing at its limit and scrolls, and the window fits its content again when it
# gains the focus. popover_fit.mjs drives the page and takes a screenshot into the artefact folder; another script
# named as the fifth argument checks the opened popover instead.
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
DEMO_VARLO=$3
ARTEFACTS=$4
# The checks to run on the opened popover: popover_fit.mjs unless another script is named.
SCRIPT=${5:-popover_fit.mjs}
setup_test
mkdir -p "$ARTEFACTS"

use_demo_varlo "$DEMO_VARLO"

# A 30-pixel panel at the top, its icons centred.
trayer --edge top --align center --widthtype request --height 30 --SetDockType true --SetPartialStrut true \
  >"$WORK/trayer.log" 2>&1 &
APP_PIDS+=($!)
wait_for "the tray" 10 bash -c "xwininfo -name panel >/dev/null 2>&1"
set_work_area "0,30,1280,770"

start_app_debuggable first
wait_for "the main window" 40 main_is_viewable
panel_geometry() { xwininfo -name panel | awk '/Absolute upper-left X/{x=$NF} /^ *Width/{w=$NF} END{print x, w}'; }
icon_docked() { local x width; read -r x width < <(panel_geometry) && ((width > 2)); }
wait_for "the icon to dock" 20 icon_docked
read -r panel_x panel_width < <(panel_geometry)
# Without a window manager nothing keeps the panel above the main window, which covers it.
xdotool windowraise "$(xwininfo -name panel | awk '/Window id:/{print $4}')"

icon_centre=$((panel_x + panel_width / 2))
click_until_popover "$icon_centre" 15

status=0
timeout 150 node "$(dirname "$0")/$SCRIPT" "$DEBUG_PORT" "$UI_PACKAGE" "$ARTEFACTS" "$(popover_window)" \
  "$icon_centre" || status=$?
end_demo_daemon_with_test
[ "$status" -eq 0 ] || fail "the popover checks failed"
echo PASS
