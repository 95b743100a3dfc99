#!/usr/bin/env bash
# The self-update from end to end, as a person lives it. The test build of the app is packaged as version A and
# installed with the installer's --install from the unpacked archive, as a first install is; versions B and C (the
# same build with other versions, B with release notes) are packaged with the release script and offered by the
# loopback server, which sends them slowly enough to watch. A tampered package is refused and the banner shows the
# failure, leaving A running and untouched; the installer itself refuses a package signed for another version or
# platform, a swapped package and one that another user owns. With automatic installs on, A downloads B in the
# background and the banner's "Restart to update" installs it. With them off, "Open at login" is turned on, the
# banner's "Update" downloads B with its percentage and installs it, and then B updates itself to C the same way;
# after each step the desktop entry, the link on PATH and the login entry start `current`, which runs the newest
# version. Two installers on one root take turns, a new version that ends with 1 at once gives way to the previous
# one, and --uninstall takes everything back but the person's data. The banner's forms are photographed into the
# artefact folder.
#
# update.sh <test build A> <ui/package.json> <test build B> <test build C> <installer> <fake_http_server> <fake varlo>
#           <source dir> <artefacts> <icon sizes, ';'-separated>
source "$(dirname "$0")/../gui/gui_lib.sh"
UI_PACKAGE=$2 APP_B=$3 APP_C=$4 INSTALLER=$5 HTTP_SERVER=$6 FAKE_VARLO=$7 SOURCE=$8 ARTEFACTS=$9 ICON_SIZES=${10}
APP_A=$APP
VERSION_A=$(sed -n 's/^project(VarloDesktop VERSION \([0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")
VERSION_B=0.99.0
VERSION_C=0.99.1
VERSION_BROKEN=0.99.2
KEY="$SOURCE/tests/fixtures/update/test.key"
HTTP_PID=""

# The daemons the fake varlo started, and any copy of B or C. Their record is set aside, so that no pid is signalled
# twice.
end_daemons_and_b() {
  if [ -f "$WORK/varlo.jsonl" ]; then
    for pid in $(sed -n 's/.*"daemon_pid":\([0-9]*\).*/\1/p' "$WORK/varlo.jsonl"); do signal_own KILL "$pid"; done
    cat "$WORK/varlo.jsonl" >>"$WORK/varlo-ended.jsonl" && rm "$WORK/varlo.jsonl"
  fi
  local version pid
  [ -n "${ROOT:-}" ] || return 0
  for version in "$VERSION_A" "$VERSION_B" "$VERSION_C"; do
    for pid in $(pids_running "$ROOT/versions/$version/bin/varlo-desktop"); do signal_own KILL "$pid"; done
  done
  return 0
}

# Besides what gui_lib clears away: the server, the daemons and the versions the installer started.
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

# An installed tree as `cmake --install` lays out bin/ and share/: the program, the installer, the desktop entry and
# the icons. The daemon's program comes in with the first install's --varlo.
make_tree() {
  local size sizes
  mkdir -p "$1/bin" "$1/share/applications" "$1/share/icons/hicolor/scalable/apps"
  install -m 0755 "$2" "$1/bin/varlo-desktop"
  install -m 0755 "$INSTALLER" "$1/bin/varlo-desktop-update"
  printf '[Desktop Entry]\nType=Application\nName=Varlo\nExec=varlo-desktop\nIcon=%s\nTerminal=false\n' "$IDENTIFIER" \
    >"$1/share/applications/$IDENTIFIER.desktop"
  IFS=';' read -r -a sizes <<<"$ICON_SIZES"
  for size in "${sizes[@]}"; do
    mkdir -p "$1/share/icons/hicolor/${size}x${size}/apps"
    printf 'icon' >"$1/share/icons/hicolor/${size}x${size}/apps/$IDENTIFIER.png"
  done
  printf '<svg/>' >"$1/share/icons/hicolor/scalable/apps/$IDENTIFIER.svg"
}
# package <tree> <version> <out> [notes file]
package() {
  "$SOURCE/scripts/package-release" --tree "$1" --version "$2" --base-url "$BASE" --key "$KEY" --out "$3" \
    ${4:+--notes "$4"} >/dev/null || fail "version $2 could not be packaged"
}
make_tree "$WORK/tree-a" "$APP_A"
make_tree "$WORK/tree-b" "$APP_B"
make_tree "$WORK/tree-c" "$APP_C"
# A version whose program ends with 1 at once.
make_tree "$WORK/tree-broken" "$(type -P false)"
package "$WORK/tree-a" "$VERSION_A" "$WORK/release-a"
NOTES="$WORK/notes.txt"
printf 'Sites start faster after a restart.\n\n  - The tray shows each site'"'"'s state\n  - Fixed: a crash when the daemon stopped' >"$NOTES"
package "$WORK/tree-b" "$VERSION_B" "$WORK/www" "$NOTES"
package "$WORK/tree-c" "$VERSION_C" "$WORK/release-c"
package "$WORK/tree-broken" "$VERSION_BROKEN" "$WORK/release-broken"
archive() { echo "varlo-desktop-$1-linux-x86_64.tar.gz"; }
PACKAGE_B="$WORK/www/$(archive "$VERSION_B")"
grep -q '"linux-x86_64-tar"' "$WORK/www/latest.json" || fail "the manifest has no entry for this platform"

ROOT="$XDG_DATA_HOME/$IDENTIFIER.app"
ENTRY="$XDG_DATA_HOME/applications/$IDENTIFIER.desktop"
ICON="$XDG_DATA_HOME/icons/hicolor/48x48/apps/$IDENTIFIER.png"
LINK="$HOME/.local/bin/varlo-desktop"
LOGIN_ENTRY="$XDG_CONFIG_HOME/autostart/$IDENTIFIER.desktop"
ln -s "$ROOT/update.log" "$WORK/update.log"  # shown with the other logs when the test fails
# A first install as a person makes it: the release archive unpacked into a folder, its installer run from there.
install_a() {
  [ ! -d "$ROOT" ] || "$ROOT/current/bin/varlo-desktop-update" --uninstall >"$WORK/uninstall.log" ||
    fail "the removal failed"
  rm -rf "$WORK/unpacked-a" && mkdir -p "$WORK/unpacked-a"
  tar -xzf "$WORK/release-a/$(archive "$VERSION_A")" -C "$WORK/unpacked-a"
  "$WORK/unpacked-a/bin/varlo-desktop-update" --install --varlo "$FAKE_VARLO" >"$WORK/install.log" 2>&1 ||
    fail "the first install failed"
  grep -qx "Installed Varlo $VERSION_A into $ROOT" "$WORK/install.log" || fail "the install said: $(cat "$WORK/install.log")"
  current_is "versions/$VERSION_A" || fail "current does not name A"
  cmp -s "$ROOT/current/bin/varlo" "$FAKE_VARLO" || fail "--varlo did not copy the daemon's program in"
  [ ! -e "$XDG_DATA_HOME/$IDENTIFIER/versions" ] || fail "the install used the app's data folder"
  starts_current
}
APP="$ROOT/current/bin/varlo-desktop"  # what start_app runs
# The program a desktop entry's Exec line starts (the entries here need no unquoting).
exec_program() { sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$1"; }
# The desktop entry and the link on PATH start `current`, and so does the login entry once it is on.
starts_current() {
  [ "$(exec_program "$ENTRY")" = "$APP" ] || fail "the desktop entry starts $(exec_program "$ENTRY")"
  [ "$(readlink "$LINK")" = "$APP" ] || fail "the link on PATH leads to $(readlink "$LINK")"
  [ -f "$ICON" ] || fail "the icon is missing"
  if [ -f "$LOGIN_ENTRY" ]; then
    grep -qx "Exec=$APP --hidden" "$LOGIN_ENTRY" || fail "the login entry starts $(grep ^Exec "$LOGIN_ENTRY")"
  fi
  return 0
}
# The daemon the fake varlo starts: one site, so the list (and the banner above it) shows, and automatic installs on
# or off as the first argument says.
use_daemon_settings() {
  printf '{"varlo_settings_get":{"result":{"notify_on_down":true,"use_system_cloudflared":false,"auto_install_updates":%s}},
"varlo_sites":{"result":[{"id":"myapp","kind":"local","urls":["http://myapp.local"],"target":"http://127.0.0.1:3000",
"status":"running","enabled":true,"auto_start":false,"started_by":{"kind":"desktop"},"requests":0}]}}\n' "$1" \
    >"$WORK/daemon-script.json"
  export VARLO_FAKE_DAEMON_SCRIPT="$WORK/daemon-script.json"
}
# Drives the banner in the given mode (update.mjs) for the given offered version.
drive_banner() {
  timeout 150 node "$(dirname "$0")/update.mjs" "$DEBUG_PORT" "$UI_PACKAGE" "$1" "${2:-$VERSION_B}" "$ARTEFACTS" "$NOTES"
}
# After an install: the app ended with 0, current names the new version, it runs from there and the one before stays
# for a rollback.
# expect_installed <pid of the app that ended> <old version> <new version>
expect_installed() {
  expect_exit "$1" 0 60
  local old=$ROOT/versions/$2/bin/varlo-desktop new=$ROOT/versions/$3/bin/varlo-desktop
  wait_for "current to name $3" 60 current_is "versions/$3"
  wait_for "$3 to run from current" 60 is_running "$new"
  is_running "$old" && fail "$2 still runs"
  [ -x "$old" ] || fail "$2 was not kept for a rollback"
  cmp -s "$ROOT/versions/$3/bin/varlo" "$FAKE_VARLO" || fail "the daemon's program was not carried over"
  grep -q "installed $3" "$ROOT/update.log" || fail "update.log: $(cat "$ROOT/update.log")"
  if ls -d "$TMPDIR"/varlo-update-* >/dev/null 2>&1; then fail "the package's folder was left behind"; fi
  starts_current
}
PROGRAM_A="$ROOT/versions/$VERSION_A/bin/varlo-desktop"
# A pid that names no process any more, for runs of the installer that wait for no app.
true &
GONE=$!
wait "$GONE"
# Runs the installed installer as the app would, on a copy of the package in a private folder as the app writes it.
# run_installer <package> <minisig file> <version> [--start]
run_installer() {
  local folder
  folder=$(mktemp -d "$TMPDIR/varlo-update-XXXXXX")
  install -m 0600 "$1" "$folder/package.tar.gz"
  "$ROOT/current/bin/varlo-desktop-update" --package "$folder/package.tar.gz" --signature "$(base64 -w0 "$2")" \
    --root "$ROOT" --version "$3" --pid "${PID_TO_WAIT:-$GONE}" ${4:-}
}
refused_by_installer() {
  local what=$1 reason=$2
  shift 2
  : >"$ROOT/update.log"
  run_installer "$@" && fail "the installer took $what"
  grep -qF "the install failed, current is unchanged: $reason" "$ROOT/update.log" ||
    fail "$what: update.log says $(cat "$ROOT/update.log")"
  current_is "versions/$VERSION_A" || fail "current moved for $what"
  [ "$(ls "$ROOT/versions")" = "$VERSION_A" ] || fail "$what left something in versions/"
}

# ---- the first install, and a tampered package refused by the app: A runs on untouched ----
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
grep -q "installing" "$ROOT/update.log" && fail "the installer ran for a tampered package"
mv "$WORK/package-b.good" "$PACKAGE_B"

# ---- packages the installer itself refuses, while A runs on ----
SIGNATURE_B="$PACKAGE_B.minisig"
# A's package offered as a newer version; B's signed for another platform; B's swapped for C's after it was written.
refused_by_installer "an old package offered as new" 'the package is signed as "varlo-desktop '"$VERSION_A"' linux-x86_64"' \
  "$WORK/release-a/$(archive "$VERSION_A")" "$WORK/release-a/$(archive "$VERSION_A").minisig" 9.9.9
minisign -S -s "$KEY" -m "$PACKAGE_B" -x "$WORK/other-platform.minisig" -t "varlo-desktop $VERSION_B linux-aarch64" \
  >/dev/null
refused_by_installer "a package for another platform" 'the package is signed as "varlo-desktop '"$VERSION_B"' linux-aarch64"' \
  "$PACKAGE_B" "$WORK/other-platform.minisig" "$VERSION_B"
refused_by_installer "a swapped package" "The signature verification failed" \
  "$WORK/release-c/$(archive "$VERSION_C")" "$SIGNATURE_B" "$VERSION_B"
if [ "$(id -u)" = 0 ]; then
  foreign=$(mktemp -d "$TMPDIR/varlo-update-XXXXXX")
  install -m 0644 -o 65534 "$PACKAGE_B" "$foreign/package.tar.gz"
  : >"$ROOT/update.log"
  "$ROOT/current/bin/varlo-desktop-update" --package "$foreign/package.tar.gz" --signature "$(base64 -w0 "$SIGNATURE_B")" \
    --root "$ROOT" --version "$VERSION_B" --pid "$GONE" && fail "the installer took another user's package"
  grep -q "belongs to another user" "$ROOT/update.log" || fail "another user's package: $(cat "$ROOT/update.log")"
  current_is "versions/$VERSION_A" || fail "current moved for another user's package"
fi
kill -0 "$tampered" 2>/dev/null || fail "A stopped while the installer refused packages"
signal_own TERM "$tampered"
expect_exit "$tampered" 0 30
end_daemons_and_b

# ---- automatic installs: A downloads B in the background; "Restart to update" installs it ----
install_a
use_daemon_settings true
start_app_debuggable ready
drive_banner ready || fail "the downloaded update could not be installed from the banner"
expect_installed "$ready" "$VERSION_A" "$VERSION_B"
end_daemons_and_b

# ---- on request, with "Open at login" on: A updates to B, then B to C ----
install_a
use_daemon_settings false
start_app_debuggable first
drive_banner login || fail "Open at login could not be turned on"
starts_current
[ -f "$LOGIN_ENTRY" ] || fail "the login entry was not written"
# A has found B; from now on the server offers C, which B finds when it starts.
cp "$WORK/release-c/"* "$WORK/www/"
drive_banner install || fail "the update to B could not be installed from the banner"
expect_installed "$first" "$VERSION_A" "$VERSION_B"
# B started with the same debugging port as A.
wait_for "B's debugging server" 60 curl -sf "http://127.0.0.1:$DEBUG_PORT/json/version" -o /dev/null
B_PID=$(pids_running "$ROOT/versions/$VERSION_B/bin/varlo-desktop")
drive_banner install "$VERSION_C" || fail "the update to C could not be installed from B's banner"
wait_for "B to end" 60 bash -c "! kill -0 $B_PID 2>/dev/null"
wait_for "current to name C" 60 current_is "versions/$VERSION_C"
wait_for "C to run from current" 60 is_running "$ROOT/versions/$VERSION_C/bin/varlo-desktop"
[ "$(ls "$ROOT/versions" | tr '\n' ' ')" = "$VERSION_B $VERSION_C " ] || fail "versions/ holds $(ls "$ROOT/versions")"
starts_current
[ -f "$LOGIN_ENTRY" ] || fail "the login entry went away"
end_daemons_and_b

# ---- two installers on one root at once: current names a complete version that starts ----
install_a
: >"$ROOT/update.log"
run_installer "$PACKAGE_B" "$SIGNATURE_B" "$VERSION_B" >"$WORK/installer-1.log" 2>&1 &
one=$!
run_installer "$WORK/release-c/$(archive "$VERSION_C")" "$WORK/release-c/$(archive "$VERSION_C").minisig" \
  "$VERSION_C" >"$WORK/installer-2.log" 2>&1 &
two=$!
wait "$one" || fail "the first installer failed: $(cat "$ROOT/update.log")"
wait "$two" || fail "the second installer failed: $(cat "$ROOT/update.log")"
version=$(readlink "$ROOT/current")
version=${version#versions/}
[ "$version" = "$VERSION_B" ] || [ "$version" = "$VERSION_C" ] || fail "current names $version"
for program in varlo-desktop varlo-desktop-update varlo; do
  [ -x "$ROOT/versions/$version/bin/$program" ] || fail "current's $program is missing"
done
cmp -s "$ROOT/versions/$version/bin/varlo-desktop" "$( [ "$version" = "$VERSION_B" ] && echo "$APP_B" || echo "$APP_C")" ||
  fail "current's program is not $version's"
start_app after_two
wait_for "the version current names to run" 60 is_running "$ROOT/versions/$version/bin/varlo-desktop"
wait_for "the main window of the version current names" 60 main_is_viewable
signal_own TERM "$after_two"
expect_exit "$after_two" 0 30
end_daemons_and_b

# ---- a new version that ends with 1 at once: A is back in current and runs ----
install_a
start_app waiting
PID_TO_WAIT=$waiting run_installer "$WORK/release-broken/$(archive "$VERSION_BROKEN")" \
  "$WORK/release-broken/$(archive "$VERSION_BROKEN").minisig" "$VERSION_BROKEN" --start >"$WORK/broken.log" 2>&1 &
broken_installer=$!
wait_for "the installer to wait for A" 30 grep -q "installing $VERSION_BROKEN" "$ROOT/update.log"
wait_for "A's main window" 60 main_is_viewable
signal_own TERM "$waiting"
expect_exit "$waiting" 0 30
wait "$broken_installer" && fail "the installer reported the broken version as started"
current_is "versions/$VERSION_A" || fail "current names $(readlink "$ROOT/current") after the broken version"
wait_for "A to run again" 60 is_running "$PROGRAM_A"
grep -q "it ended with status 1" "$ROOT/update.log" || fail "update.log: $(cat "$ROOT/update.log")"
grep -q "$VERSION_BROKEN did not start; current is $VERSION_A again" "$ROOT/update.log" ||
  fail "update.log: $(cat "$ROOT/update.log")"
[ ! -e "$ROOT/versions/$VERSION_BROKEN" ] || fail "the broken version was kept"
end_daemons_and_b

# ---- the removal takes back everything the install made and keeps the person's data ----
"$ROOT/current/bin/varlo-desktop-update" --uninstall >"$WORK/uninstall.log" 2>&1 || fail "the removal failed"
for left in "$ROOT" "$ENTRY" "$ICON" "$LINK" "$LOGIN_ENTRY"; do
  [ ! -e "$left" ] && [ ! -L "$left" ] || fail "the removal left $left"
done
[ -d "$XDG_CONFIG_HOME/$IDENTIFIER" ] || fail "the removal took the settings folder"
[ -d "$XDG_DATA_HOME/$IDENTIFIER" ] || fail "the removal took the web storage"
grep -q "^Kept your settings and data in $XDG_CONFIG_HOME/$IDENTIFIER and $XDG_DATA_HOME/$IDENTIFIER" \
  "$WORK/uninstall.log" || fail "the removal said: $(cat "$WORK/uninstall.log")"
echo PASS
