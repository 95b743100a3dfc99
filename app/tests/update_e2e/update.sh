#!/usr/bin/env bash
# The self-update from end to end. The test build of the app is packaged as version A and installed into a temporary
# root as a first install would; version B (the same build with another version) is packaged with the release
# script and offered by the loopback server. A checks, downloads and installs: A ends, the installer swaps `current`
# to B and starts it, and A stays in versions/ for a rollback. A tampered package leaves A running and untouched.
#
# update.sh <test build A> <ui/package.json> <test build B> <installer> <fake_http_server> <fake varlo> <source dir>
source "$(dirname "$0")/../gui/gui_lib.sh"
UI_PACKAGE=$2 APP_B=$3 INSTALLER=$4 HTTP_SERVER=$5 FAKE_VARLO=$6 SOURCE=$7
APP_A=$APP
VERSION_A=$(sed -n 's/^project(VarloDesktop VERSION \([0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")
VERSION_B=0.99.0
KEY="$SOURCE/tests/fixtures/update/test.key"
HTTP_PID=""

# Besides what gui_lib clears away: the server, the daemons the fake varlo started and any copy of B.
update_cleanup() {
  [ -n "$HTTP_PID" ] && kill "$HTTP_PID" 2>/dev/null || true
  if [ -f "$WORK/varlo.jsonl" ]; then
    for pid in $(sed -n 's/.*"daemon_pid":\([0-9]*\).*/\1/p' "$WORK/varlo.jsonl"); do kill -KILL "$pid" 2>/dev/null || true; done
  fi
  for pid in $(pids_running "$WORK/root/versions/$VERSION_B/bin/varlo-desktop"); do kill -KILL "$pid" 2>/dev/null || true; done
  cleanup
}
trap update_cleanup EXIT

# The processes whose executable is the given file.
pids_running() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$1" ] && echo "${proc#/proc/}"
  done
  return 0
}
is_running() { [ -n "$(pids_running "$1")" ]; }
current_is() { [ "$(readlink "$ROOT/current")" = "$1" ]; }

setup_test
export VARLO_FAKE_RECORD="$WORK/varlo.jsonl"
# The app writes the package under the temporary folder: here, one of the test's own.
export TMPDIR="$WORK/tmp"
mkdir -p "$TMPDIR"

mkdir -p "$WORK/www"
"$HTTP_SERVER" "$WORK/www" "$WORK/http.port" >"$WORK/http.log" 2>&1 &
HTTP_PID=$!
wait_for "the loopback server" 10 test -s "$WORK/http.port"
BASE="http://127.0.0.1:$(cat "$WORK/http.port")"
export VARLO_TEST_UPDATE_ENDPOINT="$BASE/latest.json"

# An installed tree as `cmake --install` lays out bin/: the program and the installer, and for A the daemon's program.
make_tree() {
  mkdir -p "$1/bin"
  install -m 0755 "$2" "$1/bin/varlo-desktop"
  install -m 0755 "$INSTALLER" "$1/bin/varlo-desktop-update"
  [ -z "${3:-}" ] || install -m 0755 "$3" "$1/bin/varlo"
}
make_tree "$WORK/tree-a" "$APP_A" "$FAKE_VARLO"
make_tree "$WORK/tree-b" "$APP_B"
"$SOURCE/scripts/package-release" --tree "$WORK/tree-a" --version "$VERSION_A" --base-url "$BASE" --key "$KEY" \
  --out "$WORK/release-a" >/dev/null || fail "version A could not be packaged"
"$SOURCE/scripts/package-release" --tree "$WORK/tree-b" --version "$VERSION_B" --base-url "$BASE" --key "$KEY" \
  --out "$WORK/www" >/dev/null || fail "version B could not be packaged"
PACKAGE_B="$WORK/www/varlo-desktop-$VERSION_B-linux-x86_64.tar.gz"
grep -q '"linux-x86_64-tar"' "$WORK/www/latest.json" || fail "the manifest has no entry for this platform"

ROOT="$WORK/root"
ln -s "$ROOT/update.log" "$WORK/update.log"  # shown with the other logs when the test fails
install_a() {
  rm -rf "$ROOT"
  mkdir -p "$ROOT/versions/$VERSION_A"
  tar -xzf "$WORK/release-a/varlo-desktop-$VERSION_A-linux-x86_64.tar.gz" -C "$ROOT/versions/$VERSION_A"
  ln -s "versions/$VERSION_A" "$ROOT/current"
}
APP="$ROOT/current/bin/varlo-desktop"  # what start_app runs
PROGRAM_A="$ROOT/versions/$VERSION_A/bin/varlo-desktop"
PROGRAM_B="$ROOT/versions/$VERSION_B/bin/varlo-desktop"

# ---- a tampered package is refused, and A runs on untouched ----
install_a
cp "$PACKAGE_B" "$WORK/package-b.good"
# One byte in the middle of the package turned into another.
offset=$(($(stat -c %s "$PACKAGE_B") / 2))
byte=$(od -An -tu1 -j "$offset" -N1 "$PACKAGE_B" | tr -d ' ')
printf "$(printf '\\%03o' $((byte ^ 255)))" | dd of="$PACKAGE_B" bs=1 seek="$offset" conv=notrunc 2>/dev/null
cmp -s "$PACKAGE_B" "$WORK/package-b.good" && fail "the package could not be tampered with"
start_app_debuggable tampered
timeout 100 node "$(dirname "$0")/update.mjs" "$DEBUG_PORT" "$UI_PACKAGE" tampered "$VERSION_B" ||
  fail "the tampered update was not refused"
kill -0 "$tampered" 2>/dev/null || fail "A stopped after the tampered package"
current_is "versions/$VERSION_A" || fail "current moved after the tampered package"
[ "$(ls "$ROOT/versions")" = "$VERSION_A" ] || fail "the tampered package left something in versions/"
[ ! -e "$ROOT/update.log" ] || fail "the installer ran for a tampered package"
kill -TERM "$tampered"
expect_exit "$tampered" 0 30
mv "$WORK/package-b.good" "$PACKAGE_B"

# ---- the update: A checks, downloads and installs B; the installer swaps current and starts B ----
install_a
start_app_debuggable first
timeout 100 node "$(dirname "$0")/update.mjs" "$DEBUG_PORT" "$UI_PACKAGE" install "$VERSION_B" ||
  fail "the update could not be started"
expect_exit "$first" 0 60
wait_for "current to name B" 60 current_is "versions/$VERSION_B"
wait_for "B to run from current" 60 is_running "$PROGRAM_B"
is_running "$PROGRAM_A" && fail "A still runs"
[ -x "$PROGRAM_A" ] || fail "A was not kept for a rollback"
cmp -s "$ROOT/versions/$VERSION_B/bin/varlo" "$FAKE_VARLO" || fail "the daemon's program was not carried over"
grep -q "installed $VERSION_B" "$ROOT/update.log" || fail "update.log: $(cat "$ROOT/update.log")"
if ls -d "$TMPDIR"/varlo-update-* >/dev/null 2>&1; then fail "the package's folder was left behind"; fi
echo PASS
