# Shared by the gui tests: each test runs the real program on a display of its own (Xvfb on a free display number)
# with a home of its own, and watches its windows from outside with X11 tools. Source it with the program's path as
# the first argument.
set -euo pipefail

APP=$1
WORK=$(mktemp -d /tmp/varlo-gui-XXXXXX)
# Every process of this test inherits the mark, so the clean-up can tell its own processes from others that took the
# number of one that ended (signal_own).
export VARLO_GUI_TEST_WORK=$WORK
APP_PIDS=()
XVFB_PID=""
BUS_PID=""

fail() {
  echo "FAIL: $*" >&2
  for log in "$WORK"/*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  # A program that could not reach the display: say whether the display server was still there, and what it said.
  if [ -n "$XVFB_PID" ]; then
    local state="has ended"
    kill -0 "$XVFB_PID" 2>/dev/null && state="still runs"
    echo "--- the display server $XVFB_PID on ${DISPLAY:-no display} $state; it said:" >&2
    tail -n 5 "$WORK/xvfb.out" >&2 2>/dev/null || true
  fi
  exit 1
}

# Sends the signal to the process `pid` only while it is one of this test's: a process that ended long ago (a crashed
# app, an exited daemon) may have left its number to a process of another test running alongside, such as its display
# server. Usage: signal_own SIGNAL PID
signal_own() {
  local signal=$1 pid=$2
  grep -qzxF "VARLO_GUI_TEST_WORK=$WORK" "/proc/$pid/environ" 2>/dev/null || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
}

cleanup() {
  for pid in "${APP_PIDS[@]}"; do signal_own KILL "$pid"; done
  [ -n "$BUS_PID" ] && signal_own TERM "$BUS_PID"
  # The display server is waited for: until it has ended it may still remove its socket file, which by then could
  # belong to the next test's server on the same display number.
  if [ -n "$XVFB_PID" ]; then
    signal_own TERM "$XVFB_PID"
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Polls `command...` every 0.1 s until it succeeds; fails the test after `seconds`.
wait_for() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for: $what"
    sleep 0.1
  done
}

# A display of our own: Xvfb picks a free number and writes it to the given descriptor. Without -noreset the server
# starts over each time its last client leaves (an app that ended, an xwininfo), and a program that connects meanwhile
# is refused: "could not connect to display".
start_display() {
  local display_file="$WORK/display"
  exec {display_fd}>"$display_file"
  Xvfb -displayfd "$display_fd" -noreset -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.out" 2>&1 &
  XVFB_PID=$!
  exec {display_fd}>&-
  wait_for "Xvfb to start" 10 test -s "$display_file"
  export DISPLAY=":$(head -n1 "$display_file")"
  wait_for "the display to answer" 10 bash -c "xwininfo -root >/dev/null 2>&1"
}

# A session bus of our own, as a desktop session has one. Without any, D-Bus would try to start one for the display
# by forking, which a multithreaded sanitizer build does not survive.
start_session_bus() {
  local started
  started=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$started")
  BUS_PID=$(sed -n 2p <<<"$started")
}

# A home and runtime folder of our own; what QtWebEngine needs as root without a GPU.
use_own_home() {
  export HOME="$WORK/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$WORK/run" VARLO_HOME="$HOME/varlo-home"
  mkdir -p "$HOME" && mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
  export QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
}

# The desktop's handlers are the tests' own: the desktop recorder ($VARLO_DESKTOP_RECORDER, set by ctest) stands first
# on PATH as xdg-open and xdg-email and is $BROWSER; each run it makes appends a JSON line to $VARLO_DESKTOP_RECORD.
use_desktop_recorders() {
  [ -x "${VARLO_DESKTOP_RECORDER:-}" ] || fail "VARLO_DESKTOP_RECORDER does not name the desktop recorder"
  mkdir -p "$WORK/bin"
  for name in xdg-open xdg-email browser; do ln -s "$VARLO_DESKTOP_RECORDER" "$WORK/bin/$name"; done
  export PATH="$WORK/bin:$PATH" BROWSER="$WORK/bin/browser" VARLO_DESKTOP_RECORD="$WORK/desktop.jsonl"
}

setup_test() {
  start_display
  use_own_home
  use_desktop_recorders
  start_session_bus
}

IDENTIFIER=io.varlohq.varlo
window_state_file() { echo "$XDG_CONFIG_HOME/$IDENTIFIER/.window-state.json"; }
instance_socket() { echo "$XDG_RUNTIME_DIR/$IDENTIFIER/instance.sock"; }

# Starts the program in the background; its output goes to $WORK/<name>.log and its pid to the variable <name>.
start_app() {
  local name=$1
  shift
  "$APP" "$@" >"$WORK/$name.log" 2>&1 &
  APP_PIDS+=($!)
  printf -v "$name" '%s' "$!"
}

# Starts the program as start_app does, with Qt WebEngine's remote debugging on a free local port (in DEBUG_PORT), and
# waits until the debugging server listens.
start_app_debuggable() {
  DEBUG_PORT=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
    console.log(s.address().port);
    s.close();
  });')
  export QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:$DEBUG_PORT"
  start_app "$1"
  wait_for "the remote debugging server" 40 grep -q "Remote debugging server started" "$WORK/$1.log"
}

# Starts the app with remote debugging and runs the page script `script` (beside this file) against it for at most
# `seconds`, with the fake daemon $FAKE_DAEMON and any further arguments; the daemon the script started ends with
# the test. Usage: run_page_checks SCRIPT SECONDS [ARG...]
run_page_checks() {
  local script=$1 seconds=$2 status=0 here
  here=$(dirname "${BASH_SOURCE[0]}")
  shift 2
  start_app_debuggable first
  timeout "$seconds" node "$here/$script" "$DEBUG_PORT" "$UI_PACKAGE" "$WORK" "$FAKE_DAEMON" "$@" || status=$?
  [ -f "$WORK/fake_daemon.pid" ] && APP_PIDS+=("$(cat "$WORK/fake_daemon.pid")")
  [ "$status" -eq 0 ] || fail "the page checks failed"
}

# The app with the demo `varlo` beside it, as scripts/run starts it (the app looks for `varlo` beside its own
# executable): APP becomes a link to the program in $WORK/bin, and the demo records into $WORK/varlo.jsonl.
use_demo_varlo() {
  mkdir -p "$WORK/bin"
  ln "$APP" "$WORK/bin/varlo-desktop" 2>/dev/null || cp "$APP" "$WORK/bin/varlo-desktop"
  ln -s "$1" "$WORK/bin/varlo"
  APP="$WORK/bin/varlo-desktop"
  export VARLO_FAKE_RECORD="$WORK/varlo.jsonl" VARLO_DEMO_START_DELAY_MS=300
}

# The demo daemon ends with the test, whatever became of the app; its pid goes to DEMO_DAEMON_PID (empty when the
# demo `varlo` started none).
end_demo_daemon_with_test() {
  DEMO_DAEMON_PID=$(sed -n 's/^{"daemon_pid":\([0-9]*\)}$/\1/p' "$WORK/varlo.jsonl" 2>/dev/null | head -n1)
  [ -n "$DEMO_DAEMON_PID" ] && APP_PIDS+=("$DEMO_DAEMON_PID")
  return 0
}

# Waits for the program `pid` to end and checks its exit code.
expect_exit() {
  local pid=$1 code=$2 seconds=${3:-20}
  wait_for "process $pid to end" "$seconds" bash -c "! kill -0 $pid 2>/dev/null"
  local actual=0
  wait "$pid" || actual=$?
  [ "$actual" -eq "$code" ] || fail "process $pid ended with $actual, expected $code"
}

# Runs the program in the foreground with a limit and checks its exit code.
expect_run() {
  local name=$1 code=$2
  shift 2
  local actual=0
  timeout 30 "$APP" "$@" >"$WORK/$name.log" 2>&1 || actual=$?
  [ "$actual" -eq "$code" ] || fail "$name ended with $actual, expected $code"
}

# The X window named "Varlo" of the given type (NORMAL or UTILITY), if it exists.
varlo_window() {
  local id
  for id in $(xdotool search --name '^Varlo$' 2>/dev/null); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$1"; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

# The kind of a web engine process ("--type=renderer"), empty for any other process. A renderer that a zygote forked
# may still show the zygote's command line: it cannot write its own over it when glibc's tunables in its environment
# have moved that environment away from the command line.
engine_process_kind() {
  local kind parent
  kind=$(command_line_type "$1")
  if [ "$kind" = --type=zygote ]; then
    parent=$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')
    if [ -n "$parent" ] && [ "$(command_line_type "$parent")" = --type=zygote ]; then kind=--type=renderer; fi
  fi
  echo "$kind"
}
command_line_type() { tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -o -- '--type=[a-z-]*' | head -n1 || true; }

# The main window is an ordinary window, the popover a utility window.
main_window() { varlo_window NORMAL; }
popover_window() { varlo_window UTILITY; }

map_state() { xwininfo -id "$1" | sed -n 's/^ *Map State: //p'; }
main_is_viewable() { local id; id=$(main_window) && [ "$(map_state "$id")" = IsViewable ]; }
main_is_unmapped() { local id; id=$(main_window) && [ "$(map_state "$id")" = IsUnMapped ]; }
# The colour "#RRGGBB" of the centre pixel of the X window `id`, as the X server shows it.
centre_colour() {
  import -window "$1" -gravity center -crop 1x1+0+0 +repage -depth 8 txt:- 2>/dev/null | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p'
}
# Whether the main window's page has rendered its route: the page root's own marker, read through remote debugging
# (start the app with start_app_debuggable; UI_PACKAGE names ui/package.json).
main_shows_page() {
  local route
  route=$(node "$(dirname "${BASH_SOURCE[0]}")/page_route.mjs" "$DEBUG_PORT" "$UI_PACKAGE" varlo://localhost/ 2>/dev/null)
  [ "$route" = main ]
}

popover_is_viewable() { local id; id=$(popover_window) && [ "$(map_state "$id")" = IsViewable ]; }

# "WIDTHxHEIGHT+X+Y" of the main window, or of the X window `id`.
main_geometry() {
  local id
  id=${1:-$(main_window)}
  xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /^ *Width/{w=$NF} /^ *Height/{h=$NF} END{print w "x" h "+" x "+" y}'
}

# Tells Qt, as a window manager would, what part of the screen a panel leaves free: "X,Y,WIDTH,HEIGHT". Set it
# while a client (the tray) is connected: the X server forgets its root properties when its last client leaves.
set_work_area() { xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$1"; }

# Clicks at X Y until the popover shows (a tray host may take a moment to show the icon it was handed).
click_until_popover() {
  local x=$1 y=$2 tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$x" "$y" click 1
    local deadline=$((SECONDS + 3))
    while ((SECONDS < deadline)); do
      popover_is_viewable && return 0
      sleep 0.1
    done
  done
  fail "the popover did not open on a click at $x,$y"
}
