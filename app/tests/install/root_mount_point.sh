#!/usr/bin/env bash
# A root that is a mount point is not Varlo's to move: --uninstall and --install say so, exit 1 and change nothing.
# Once it is unmounted, the removal goes through. Runs in a mount namespace of its own; a machine that gives none
# skips it (exit 77).
# root_mount_point.sh <build folder> <identifier>
if [ -z "${VARLO_MOUNT_NAMESPACE:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null || { echo "SKIP: no mount namespace can be made here"; exit 77; }
  exec unshare --mount --propagation private env VARLO_MOUNT_NAMESPACE=1 bash "$0" "$@"
fi
source "$(dirname "$0")/install_lib.sh"
BUILD=$1 IDENTIFIER=$2
source "$(dirname "$0")/install_home.sh"

fresh_home
"$INSTALLER" --install >/dev/null || fail "the install failed"
mount --bind "$ROOT" "$ROOT" || fail "cannot mount $ROOT on itself"
trap 'umount "$ROOT" 2>/dev/null || true; rm -rf "$WORK"' EXIT
for command in --uninstall --install; do
  status_of "$INSTALLER" "$command"
  [ "$STATUS" = 1 ] || fail "$command on a mounted root exited $STATUS: $(cat "$WORK/out.log")"
  grep -qF "varlo-desktop-update: $ROOT is a mount point, not a folder Varlo made; nothing was changed." "$WORK/out.log" ||
    fail "$command does not say the root is a mount point: $(cat "$WORK/out.log")"
  whole_install "$command on a mounted root"
done
umount "$ROOT"
status_of "$INSTALLER" --uninstall
[ "$STATUS" = 0 ] || fail "--uninstall once unmounted exited $STATUS: $(cat "$WORK/out.log")"
nothing_left "--uninstall once unmounted"
echo PASS
