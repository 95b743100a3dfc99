#!/usr/bin/env bash
# The page bridge in the real program: a puppeteer script (bridge.mjs) drives both windows through Qt WebEngine's
# remote debugging; this script checks what the page's calls did outside the page (the log, the start-at-login
# entry, the written file, the addresses handed to the desktop and what else the desktop's handler was given).
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
setup_test

start_app_debuggable first
timeout 100 node "$(dirname "$0")/bridge.mjs" "$DEBUG_PORT" "$UI_PACKAGE" "$WORK" || fail "the page checks failed"

grep -q "\[error\] webview: bridge check from the page (at bridge.mjs)" "$WORK/first.log" ||
  fail "the page's log record is missing"
entry="$XDG_CONFIG_HOME/autostart/$IDENTIFIER.desktop"
grep -q "^Exec=.* --hidden$" "$entry" || fail "the start-at-login entry was not written"
[ "$(od -An -tu1 "$WORK/qr.png" | xargs)" = "137 80 78 71 13 10" ] ||
  fail "the chosen file does not hold the page's bytes"
[ ! -e "$WORK/other.png" ] || fail "a file the dialog did not choose was written"
# Each address goes to xdg-open in a process of its own, with nothing of the app's but the null device on its
# standard streams; they may arrive in any order.
wait_for "three addresses at the desktop" 20 bash -c "[ \$(wc -l <'$VARLO_DESKTOP_RECORD') -ge 3 ]"
expected=$'{"program":"xdg-open","args":["https://example.com/from-link"],"null_streams":[true,true,true],"inherited_fds":[]}
{"program":"xdg-open","args":["https://example.com/opened"],"null_streams":[true,true,true],"inherited_fds":[]}
{"program":"xdg-open","args":["mailto:fence@example.com"],"null_streams":[true,true,true],"inherited_fds":[]}'
[ "$(sort "$VARLO_DESKTOP_RECORD")" = "$expected" ] || fail "the desktop was given: $(cat "$VARLO_DESKTOP_RECORD")"

signal_own TERM "$first"
expect_exit "$first" 0
echo PASS
