# Shared by the tests that run an installed release's installer: a release laid out by `cmake --install`, a home of
# the test's own for each case, and what a whole install and a whole removal leave. Source it after install_lib.sh,
# with BUILD and IDENTIFIER set.
PREFIX="$WORK/release"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/cmake-install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$WORK/cmake-install.log")"
INSTALLER="$PREFIX/bin/varlo-desktop-update"
ICONS=$(cd "$PREFIX/share/icons/hicolor" && find . -name "$IDENTIFIER.*" -printf '%P\n' | sort)

# A new, empty home; nothing reaches the real one.
fresh_home() {
  rm -rf "$WORK/home"
  mkdir -p "$WORK/home"
  export HOME="$WORK/home"
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
  ROOT="$XDG_DATA_HOME/$IDENTIFIER.app"
  ENTRY="$XDG_DATA_HOME/applications/$IDENTIFIER.desktop"
  LINK="$HOME/.local/bin/varlo-desktop"
}

# The exit status of a command whose failure is what a case looks at; its output goes to $WORK/out.log.
status_of() {
  set +e
  "$@" >"$WORK/out.log" 2>&1
  STATUS=$?
  set -e
}

# Nothing a run moves aside, stages or half-writes is left in the home.
no_leftovers() {
  local left
  left=$(find "$HOME" \( -name '*.removed-*' -o -name '*.tmp-*' -o -name '*.new' -o -name '*.partial' \) -print)
  [ -z "$left" ] || fail "$1: left behind: $left"
}

# `current`, the desktop entry, every icon and the link are there and start `current`; the lock file holds nothing.
whole_install() {
  local version icon
  version=$(readlink "$ROOT/current") || fail "$1: $ROOT has no current"
  [ -x "$ROOT/$version/bin/varlo-desktop" ] || fail "$1: $ROOT/$version holds no program"
  grep -qxF "Exec=$ROOT/current/bin/varlo-desktop" "$ENTRY" 2>/dev/null || fail "$1: no desktop entry starts current"
  [ "$(readlink "$LINK")" = "$ROOT/current/bin/varlo-desktop" ] || fail "$1: $LINK does not lead to current"
  while read -r icon; do
    cmp -s "$PREFIX/share/icons/hicolor/$icon" "$XDG_DATA_HOME/icons/hicolor/$icon" || fail "$1: the icon $icon is missing"
  done <<<"$ICONS"
  [ ! -s "$ROOT/.lock" ] || fail "$1: something was written into $ROOT/.lock: $(cat "$ROOT/.lock")"
  no_leftovers "$1"
}

# Neither the root nor the entry, the icons or the link is left.
nothing_left() {
  [ ! -e "$ROOT" ] || fail "$1: $ROOT is left"
  [ ! -e "$ENTRY" ] || fail "$1: $ENTRY is left"
  [ ! -L "$LINK" ] && [ ! -e "$LINK" ] || fail "$1: $LINK is left"
  [ -z "$(find "$XDG_DATA_HOME/icons" -name "$IDENTIFIER.*" 2>/dev/null)" ] || fail "$1: icons are left"
  no_leftovers "$1"
}
