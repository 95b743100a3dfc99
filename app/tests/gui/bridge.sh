#!/usr/bin/env bash
# The page bridge in the real program: a puppeteer script (bridge.mjs) drives both windows through Qt WebEngine's
# remote debugging; this script checks what the page's calls did outside the page (the log, the start-at-login
# entry, the written file, the addresses handed to the desktop).
source "$(dirname "$0")/gui_lib.sh"
UI_PACKAGE=$2
setup_test

# The desktop's handler for web, mail and telephone addresses writes down what it is given: xdg-open finds it as the
# user's default, Qt's fallback without xdg-open through BROWSER.
export BROWSER="$WORK/record-address"
printf '#!/bin/sh\necho "$1" >>"%s/opened"\n' "$WORK" >"$BROWSER"
chmod +x "$BROWSER"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
schemes="x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel"
printf '[Desktop Entry]\nType=Application\nName=Record\nExec=%s %%u\nMimeType=%s;\n' "$BROWSER" "$schemes" \
  >"$XDG_DATA_HOME/applications/record-address.desktop"
{
  echo "[Default Applications]"
  for scheme in ${schemes//;/ }; do echo "$scheme=record-address.desktop"; done
} >"$XDG_CONFIG_HOME/mimeapps.list"

start_app_debuggable first
timeout 100 node "$(dirname "$0")/bridge.mjs" "$DEBUG_PORT" "$UI_PACKAGE" "$WORK" || fail "the page checks failed"

grep -q "\[error\] webview: bridge check from the page (at bridge.mjs)" "$WORK/first.log" ||
  fail "the page's log record is missing"
entry="$XDG_CONFIG_HOME/autostart/$IDENTIFIER.desktop"
grep -q "^Exec=.* --hidden$" "$entry" || fail "the start-at-login entry was not written"
[ "$(od -An -tu1 "$WORK/qr.png" | xargs)" = "137 80 78 71 13 10" ] ||
  fail "the chosen file does not hold the page's bytes"
[ ! -e "$WORK/other.png" ] || fail "a file the dialog did not choose was written"
# Each address goes through a process of its own, so they may arrive in any order.
wait_for "three addresses at the desktop" 20 bash -c "[ \$(wc -l <'$WORK/opened') -ge 3 ]"
expected=$'fence@example.com\nhttps://example.com/from-link\nhttps://example.com/opened'
[ "$(sed 's/^mailto://' "$WORK/opened" | sort)" = "$expected" ] || fail "the desktop was given: $(cat "$WORK/opened")"

kill -TERM "$first"
expect_exit "$first" 0
echo PASS
