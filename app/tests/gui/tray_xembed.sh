#!/usr/bin/env bash
# In an XEmbed tray (trayer, a panel across the top), the icon docks and a left click opens the popover beside it:
# centred under the icon, just below the panel. Both windows show their own background colour while the page is
# still held back: #1C1C1E for the main window, #242427 for the popover.
source "$(dirname "$0")/gui_lib.sh"
setup_test

# A 30-pixel panel at the top, its icons centred.
trayer --edge top --align center --widthtype request --height 30 --SetDockType true --SetPartialStrut true \
  >"$WORK/trayer.log" 2>&1 &
APP_PIDS+=($!)
wait_for "the tray" 10 bash -c "xwininfo -name panel >/dev/null 2>&1"
set_work_area "0,30,1280,770"

touch "$WORK/held"
export VARLO_TEST_HOLD_PAGE="$WORK/held"
start_app first
wait_for "the main window" 40 main_is_viewable
main_colour_is() { local id; id=$(main_window) && [ "$(centre_colour "$id")" = "$1" ]; }
wait_for "the main window's background" 20 main_colour_is "#1C1C1E"

# The icon docks: the panel, empty until now, takes the icon's width.
panel_geometry() { xwininfo -name panel | awk '/Absolute upper-left X/{x=$NF} /^ *Width/{w=$NF} END{print x, w}'; }
icon_docked() { local x width; read -r x width < <(panel_geometry) && ((width > 2)); }
wait_for "the icon to dock" 20 icon_docked
read -r panel_x panel_width < <(panel_geometry)
icon_centre=$((panel_x + panel_width / 2))
# Without a window manager nothing keeps the panel above the main window, which covers it.
xdotool windowraise "$(xwininfo -name panel | awk '/Window id:/{print $4}')"
click_until_popover "$icon_centre" 15

geometry=$(main_geometry "$(popover_window)")
expected="420x320+$((icon_centre - 210))+30"
[ "$geometry" = "$expected" ] || fail "the popover is at $geometry, expected $expected (icon centre $icon_centre)"
colour=$(centre_colour "$(popover_window)")
[ "$colour" = "#242427" ] || fail "the popover shows $colour before its page"
[ -e "$WORK/held" ] || fail "the page was let go before the checks"
! grep -q "no system tray is available" "$WORK/first.log" || fail "the app found no tray"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
