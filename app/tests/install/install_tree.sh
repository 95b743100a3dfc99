#!/usr/bin/env bash
# `cmake --install --prefix P` lays out a working, relocatable tree: P/bin/varlo-desktop, a valid desktop entry in
# P/share/applications, and the icon at every configured size plus the scalable one in P/share/icons/hicolor; no
# installed text names the prefix or the build, and the program carries no library path.
# install_tree.sh <build folder> <identifier> <icon sizes, ';'-separated>
source "$(dirname "$0")/install_lib.sh"
BUILD=$1 IDENTIFIER=$2 SIZES=$3

prefix="$WORK/a prefix"
cmake --install "$BUILD" --prefix "$prefix" >"$WORK/install.log" 2>&1 ||
  fail "the install failed: $(cat "$WORK/install.log")"

[ -x "$prefix/bin/varlo-desktop" ] || fail "bin/varlo-desktop is missing or not executable"
entry="$prefix/share/applications/$IDENTIFIER.desktop"
[ -f "$entry" ] || fail "the desktop entry $IDENTIFIER.desktop is missing"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx "Exec=varlo-desktop" "$entry" || fail "the entry does not start varlo-desktop: $(grep ^Exec "$entry")"
grep -qx "Icon=$IDENTIFIER" "$entry" || fail "the entry does not name the installed icon: $(grep ^Icon "$entry")"

IFS=';' read -r -a sizes <<<"$SIZES"
[ "${#sizes[@]}" -gt 0 ] || fail "no icon sizes given"
for size in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$IDENTIFIER.png"
  [ -f "$png" ] || fail "the ${size} px icon is missing"
  [ "$(identify -format '%m %wx%h' "$png")" = "PNG ${size}x${size}" ] || fail "$png is $(identify "$png")"
done
svg="$prefix/share/icons/hicolor/scalable/apps/$IDENTIFIER.svg"
grep -q "<svg" "$svg" || fail "the scalable icon is missing"

# Relocatable: no installed text names where it was installed or built, and the program looks for no library in the
# build tree.
if grep -rIlF -e "$prefix" -e "$BUILD" "$prefix" >"$WORK/named" 2>/dev/null; then
  fail "installed files name the prefix or the build: $(cat "$WORK/named")"
fi
! readelf -d "$prefix/bin/varlo-desktop" | grep -qE "RPATH|RUNPATH" ||
  fail "the installed program carries a library path"

echo PASS
