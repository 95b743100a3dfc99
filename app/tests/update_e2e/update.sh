#!/usr/bin/env bash
# The self-update from end to end, driven from the main window's update banner. The test build of the app is packaged
# as version A and installed into a temporary root as a first install would; version B (the same build with another
# version, and release notes) is packaged with the release script and offered by the loopback server, which sends it
# slowly enough to watch. A tampered package is refused and the banner shows the failure, leaving A running and
# untouched. With automatic installs on, A downloads B in the background and the banner's "Restart to update" installs
# it. With them off, the banner's "Update" downloads B with its percentage and installs it. Each install ends A; the
# installer swaps `current` to B and starts it, and A stays in versions/ for a rollback. The banner's forms are
# photographed into the artefact folder.
#
# update.sh <test build A> <ui/package.json> <test build B> <installer> <fake_http_server> <fake varlo> <source dir>
#           <artefacts>
source "$(dirname "$0")/../gui/gui_lib.sh"
UI_PACKAGE=$2 APP_B=$3 INSTALLER=$4 HTTP_SERVER=$5 FAKE_VARLO=$6 SOURCE=$7 ARTEFACTS=$8
APP_A=$APP
VERSION_A=$(sed -n 's/^project(VarloDesktop VERSION \([0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")
VERSION_B=0.99.0
KEY="$SOURCE/tests/fixtures/update/test.key"
HTTP_PID=""

# The daemons the fake varlo started, and any copy of B. Their record is set aside, so that no pid is signalled twice.
end_daemons_and_b() {
  if [ -f "$WORK/varlo.jsonl" ]; then
    for pid in $(sed -n 's/.*"daemon_pid":\([0-9]*\).*/\1/p' "$WORK/varlo.jsonl"); do signal_own KILL "$pid"; done
    cat "$WORK/varlo.jsonl" >>"$WORK/varlo-ended.jsonl" && rm "$WORK/varlo.jsonl"
  fi
  for pid in $(pids_running "$WORK/root/versions/$VERSION_B/bin/varlo-desktop"); do signal_own KILL "$pid"; done
  return 0
}

# Besides what gui_lib clears away: the server, the daemons and B.
update_cleanup() {
  [ -n "$HTTP_PID" ] && signal_own TERM "$HTTP_PID"
  end_daemons_and_b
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

mkdir -p "$WORK/www" "$ARTEFACTS"
# 64 KiB every 20 ms: the package of B takes some seconds to arrive.
"$HTTP_SERVER" "$WORK/www" "$WORK/http.port" 20 >"$WORK/http.log" 2>&1 &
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
NOTES="$WORK/notes.txt"
printf 'Sites start faster after a restart.\n\n  - The tray shows each site'"'"'s state\n  - Fixed: a crash when the daemon stopped' >"$NOTES"
"$SOURCE/scripts/package-release" --tree "$WORK/tree-b" --version "$VERSION_B" --base-url "$BASE" --key "$KEY" \
  --notes "$NOTES" --out "$WORK/www" >/dev/null || fail "version B could not be packaged"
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
# The daemon the fake varlo starts: one site, so the list (and the banner above it) shows, and automatic installs on
# or off as the first argument says.
use_daemon_settings() {
  printf '{"varlo_settings_get":{"result":{"notify_on_down":true,"use_system_cloudflared":false,"auto_install_updates":%s}},
"varlo_sites":{"result":[{"id":"myapp","kind":"local","urls":["http://myapp.local"],"target":"http://127.0.0.1:3000",
"status":"running","enabled":true,"auto_start":false,"started_by":{"kind":"desktop"},"requests":0}]}}\n' "$1" \
    >"$WORK/daemon-script.json"
  export VARLO_FAKE_DAEMON_SCRIPT="$WORK/daemon-script.json"
}
# Drives the banner in the given mode (update.mjs).
drive_banner() {
  timeout 150 node "$(dirname "$0")/update.mjs" "$DEBUG_PORT" "$UI_PACKAGE" "$1" "$VERSION_B" "$ARTEFACTS" "$NOTES"
}
# After an install: A ended with 0, current names B, B runs from it and A stays for a rollback.
expect_b_installed() {
  expect_exit "$1" 0 60
  wait_for "current to name B" 60 current_is "versions/$VERSION_B"
  wait_for "B to run from current" 60 is_running "$PROGRAM_B"
  is_running "$PROGRAM_A" && fail "A still runs"
  [ -x "$PROGRAM_A" ] || fail "A was not kept for a rollback"
  cmp -s "$ROOT/versions/$VERSION_B/bin/varlo" "$FAKE_VARLO" || fail "the daemon's program was not carried over"
  grep -q "installed $VERSION_B" "$ROOT/update.log" || fail "update.log: $(cat "$ROOT/update.log")"
  if ls -d "$TMPDIR"/varlo-update-* >/dev/null 2>&1; then fail "the package's folder was left behind"; fi
  return 0
}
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
use_daemon_settings false
start_app_debuggable tampered
drive_banner tampered || fail "the tampered update was not refused"
kill -0 "$tampered" 2>/dev/null || fail "A stopped after the tampered package"
current_is "versions/$VERSION_A" || fail "current moved after the tampered package"
[ "$(ls "$ROOT/versions")" = "$VERSION_A" ] || fail "the tampered package left something in versions/"
[ ! -e "$ROOT/update.log" ] || fail "the installer ran for a tampered package"
kill -TERM "$tampered"
expect_exit "$tampered" 0 30
mv "$WORK/package-b.good" "$PACKAGE_B"
end_daemons_and_b

# ---- automatic installs: A downloads B in the background; "Restart to update" installs it ----
install_a
use_daemon_settings true
start_app_debuggable ready
drive_banner ready || fail "the downloaded update could not be installed from the banner"
expect_b_installed "$ready"
end_daemons_and_b

# ---- the update on request: A checks, the banner's Update downloads and installs B ----
install_a
use_daemon_settings false
start_app_debuggable first
drive_banner install || fail "the update could not be installed from the banner"
expect_b_installed "$first"
echo PASS
