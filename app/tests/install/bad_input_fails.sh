#!/usr/bin/env bash
# The build's icon and desktop-entry steps fail on bad input, say why, and leave no output behind: a broken SVG, a
# picture that does not come out at the size asked for, a desktop entry that does not validate. Good input passes.
# bad_input_fails.sh <app/resources/desktop> <rsvg-convert> <desktop-file-validate>
source "$(dirname "$0")/install_lib.sh"
STEPS=$1 RSVG=$2 VALIDATE=$3

render() { cmake -DRSVG_CONVERT="$RSVG" -DSVG="$1" -DSIZE="$2" -DOUTPUT="$3" -P "$STEPS/render_icon.cmake"; }
entry() {
  cmake -DVALIDATE="$VALIDATE" -DTEMPLATE="$1" -DOUTPUT="$2" -DVARLO_IDENTIFIER=io.example.app \
    -DVARLO_PRODUCT_NAME=App "-DVARLO_DESCRIPTION=An app" -P "$STEPS/desktop_entry.cmake"
}

# what | command | words the failure must say
expect_failure() {
  local what=$1 output=$2 words=$3
  shift 3
  if "$@" >"$WORK/out.log" 2>&1; then fail "$what: the step passed"; fi
  grep -q "$words" "$WORK/out.log" || fail "$what: the failure does not say '$words': $(cat "$WORK/out.log")"
  [ ! -e "$output" ] && [ -z "$(find "$WORK" -name '*.part*')" ] || fail "$what: output was left behind"
}

echo '<svg xmlns="http://www.w3.org/2000/svg"' >"$WORK/broken.svg"
expect_failure "a broken SVG" "$WORK/a.png" "could not render" render "$WORK/broken.svg" 32 "$WORK/a.png"
# An SVG that is not square comes out at another size than the icon's.
echo '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10"/></svg>' \
  >"$WORK/wide.svg"
cat >"$WORK/fake-rsvg" <<'FAKE'
#!/bin/sh
# Ignores the size asked for and writes the picture at its own.
while [ $# -gt 1 ]; do [ "$1" = --output ] && out=$2; shift; done
exec "$REAL_RSVG" --format png --output "$out" "$1"
FAKE
chmod +x "$WORK/fake-rsvg"
export REAL_RSVG=$RSVG
expect_failure "a picture of the wrong size" "$WORK/b.png" "rendered at 20x10" \
  cmake -DRSVG_CONVERT="$WORK/fake-rsvg" -DSVG="$WORK/wide.svg" -DSIZE=32 -DOUTPUT="$WORK/b.png" \
  -P "$STEPS/render_icon.cmake"
printf '[Desktop Entry]\nName=@VARLO_PRODUCT_NAME@\nExec=app\n' >"$WORK/no-type.desktop.in"
expect_failure "a desktop entry without a type" "$WORK/c.desktop" "required key \"Type\"" \
  entry "$WORK/no-type.desktop.in" "$WORK/c.desktop"

render "$STEPS/varlo.svg" 48 "$WORK/good.png" >/dev/null || fail "the logo does not render"
[ "$(identify -format '%wx%h' "$WORK/good.png")" = 48x48 ] || fail "the logo rendered at $(identify "$WORK/good.png")"
entry "$STEPS/varlo-desktop.desktop.in" "$WORK/good.desktop" >/dev/null || fail "the app's entry does not validate"
echo PASS
