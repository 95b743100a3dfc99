#!/usr/bin/env bash
# A first install from what `cmake --install` laid out takes exactly the files it laid out, whatever else the prefix
# holds: from ~/.local, the prefix the README names and the one the root itself lives in, and from a prefix that
# another program shares. The removal then takes the install back.
# first_install.sh <build folder> <identifier>
source "$(dirname "$0")/install_lib.sh"
BUILD=$1 IDENTIFIER=$2

# A home of the test's own: nothing reaches the real one.
export HOME="$WORK/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
ROOT="$XDG_DATA_HOME/$IDENTIFIER.app"

# install_from <prefix>
install_from() {
  local prefix=$1 version
  cmake --install "$BUILD" --prefix "$prefix" >"$WORK/cmake-install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$WORK/cmake-install.log")"
  sed -n "s|^-- Installing: $prefix/||p" "$WORK/cmake-install.log" | sort >"$WORK/laid-out"
  [ -s "$WORK/laid-out" ] || fail "cmake --install listed nothing: $(cat "$WORK/cmake-install.log")"
  # Another program's files beside the release's.
  mkdir -p "$prefix/lib/other" "$prefix/share/other"
  for file in bin/other-tool lib/other/libother.so share/other/data share/applications/other.desktop; do
    echo "another program's" >"$prefix/$file"
  done

  "$prefix/bin/varlo-desktop-update" --install >"$WORK/install.log" 2>&1 ||
    fail "--install from $prefix failed: $(cat "$WORK/install.log")"
  version=$(readlink "$ROOT/current")
  (cd "$ROOT/$version" && find . ! -type d -printf '%P\n' | sort) >"$WORK/taken"
  diff "$WORK/laid-out" "$WORK/taken" >&2 || fail "--install from $prefix took other files than the release's"
  [ "$(cat "$prefix/bin/other-tool")" = "another program's" ] || fail "another program's file changed in $prefix"

  "$ROOT/current/bin/varlo-desktop-update" --uninstall >"$WORK/uninstall.log" 2>&1 ||
    fail "the removal failed: $(cat "$WORK/uninstall.log")"
  [ ! -e "$ROOT" ] || fail "the removal left $ROOT"
}

install_from "$HOME/.local"
install_from "$WORK/opt"
echo PASS
