#!/usr/bin/env bash
# With a StatusNotifierItem host (gtk-sni-tray-standalone and a watcher, a panel across the bottom), the host tells
# Qt no icon geometry; the popover opens beside the point that was clicked on the icon, above the panel and inside
# the work area.
source "$(dirname "$0")/gui_lib.sh"
setup_test

watcher_answers() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered \
    >/dev/null 2>&1
}
watcher_has_host() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered \
    2>/dev/null | grep -q "boolean true"
}
watcher_has_item() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems \
    2>/dev/null | grep -q "string \""
}

# The watcher first, on its own: a host that starts its own (--watcher) may call it before it has put its object on
# the bus, and then exits.
status-notifier-watcher >"$WORK/watcher.log" 2>&1 &
APP_PIDS+=($!)
wait_for "the tray watcher" 20 watcher_answers
# A 30-pixel panel at the bottom, a quarter of the screen wide and centred, its icons at its start.
gtk-sni-tray-standalone --bottom --center --length "1 % 4" >"$WORK/sni.log" 2>&1 &
APP_PIDS+=($!)
wait_for "the tray host" 20 watcher_has_host
set_work_area "0,0,1280,770"

start_app first
wait_for "the main window" 40 main_is_viewable
wait_for "the icon to be registered" 20 watcher_has_item

# The icon is the panel's first, 30 pixels square; click a little off its centre, where the pointer then stays.
panel_x=$(xwininfo -root -tree | awk '/"gtk-sni-tray-standalone".* 320x30\+/{split($NF, at, "+"); print at[2]}')
[ -n "$panel_x" ] || fail "the panel was not found: $(xwininfo -root -tree | grep gtk-sni)"
click_x=$((panel_x + 17))
click_until_popover "$click_x" 785
# The popover opens at its configured 420x320, centred on the click and standing on the panel; once its page loads
# it fits its height to the page (here, without a daemon, shorter than 320), and its bottom edge stays on the panel.
# A popover opened before its page has loaded fits while shown: it takes its new height first and is then moved
# back onto the panel, so the check waits for the move as well.
fitted() {
  geometry=$(main_geometry "$(popover_window)") && [[ $geometry != 420x320+* ]] &&
    [[ $geometry =~ ^420x([0-9]+)\+[0-9]+\+([0-9]+)$ ]] && ((BASH_REMATCH[1] + BASH_REMATCH[2] == 770))
}
wait_for "the page to fit the popover, standing on the panel" 30 fitted
[[ $geometry =~ ^420x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "the popover is at $geometry"
((BASH_REMATCH[2] == click_x - 210)) || fail "the popover is at $geometry, not centred on the click at $click_x"
((BASH_REMATCH[1] + BASH_REMATCH[3] == 770)) || fail "the popover is at $geometry, not standing on the panel at 770"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
