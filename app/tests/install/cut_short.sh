#!/usr/bin/env bash
# A first install or a removal that is cut short stops nothing half-way, or is finished by the next run of the same
# command: with its output closed early, with descriptors 0-2 closed, and killed right after each line it prints. The
# installer's own exit status is what counts, never that of the pipeline around it.
# cut_short.sh <build folder> <identifier>
source "$(dirname "$0")/install_lib.sh"
BUILD=$1 IDENTIFIER=$2
source "$(dirname "$0")/install_home.sh"

# The output closed after the first line: the rest is not printed, and all of it is done.
fresh_home
for step in "--install whole_install" "--uninstall nothing_left"; do
  read -r command check <<<"$step"
  set +e
  "$INSTALLER" "$command" | head -1 >/dev/null
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" = 0 ] || fail "$command | head -1: the installer exited $status"
  "$check" "$command | head -1"
done

# Started with its output or all of 0-2 closed: no line lands in a file the run opens, the root's lock above all.
# run_closed <1 | 0-2> <command>
run_closed() {
  set +e
  if [ "$1" = 1 ]; then "$INSTALLER" "$2" >&-; else "$INSTALLER" "$2" <&- >&- 2>&-; fi
  STATUS=$?
  set -e
}
for closed in 1 0-2; do
  fresh_home
  for step in "--install whole_install" "--uninstall nothing_left"; do
    read -r command check <<<"$step"
    run_closed "$closed" "$command"
    [ "$STATUS" = 0 ] || fail "$command with $closed closed exited $STATUS"
    "$check" "$command with $closed closed"
  done
done

# Killed right after its nth line, for every n until a run prints fewer: running the same command again completes it.
# stop_at_each_line <command> <check after it ran again>
stop_at_each_line() {
  local command=$1 check=$2 n=1
  while :; do
    fresh_home
    if [ "$command" = --uninstall ]; then
      "$INSTALLER" --install >/dev/null || fail "the install before the removal failed"
    fi
    set +e
    VARLO_INSTALLER_STOP_AFTER_LINE=$n "$INSTALLER" "$command" >"$WORK/stopped.log" 2>"$WORK/stopped.err"
    STATUS=$?
    set -e
    [ "$STATUS" = 0 ] && break
    [ "$STATUS" = 137 ] || fail "$command stopped after line $n exited $STATUS: $(cat "$WORK/stopped.err")"
    [ "$(wc -l <"$WORK/stopped.log")" = "$n" ] || fail "$command was not stopped after line $n: $(cat "$WORK/stopped.log")"
    status_of "$INSTALLER" "$command"
    [ "$STATUS" = 0 ] || fail "$command again after a stop at \"$(tail -1 "$WORK/stopped.log")\" exited $STATUS: $(cat "$WORK/out.log")"
    "$check" "$command stopped after \"$(tail -1 "$WORK/stopped.log")\", then run again"
    n=$((n + 1))
  done
  # Every run prints more than one line: a loop that ends at once tried nothing.
  [ "$n" -gt 2 ] || fail "$command printed $((n - 1)) lines only"
}
stop_at_each_line --install whole_install
stop_at_each_line --uninstall nothing_left
echo PASS
