# What the benchmark scripts share: the processes they measure and the arithmetic of their figures. Source it.

# The process `pid` and all its descendants, leaving out the subtree of `excluded`.
process_tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" -v excluded="${2:-0}" '
    { parent[$1] = $2 }
    END { for (pid in parent) { p = pid
            while (p != "" && p != 0 && p != 1) { if (p == excluded) break; if (p == root) { print pid; break } p = parent[p] } } }'
}

# The proportional set size (PSS) in kB summed over the given processes; one that has ended counts nothing.
pss_kb() { local pid total=0 kb; for pid; do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null) && total=$((total + ${kb:-0}))
  done; echo "$total"; }

# What the process `pid` is: its name, and its kind for a web engine process ("QtWebEngineProc --type=renderer").
process_kind() { echo "$(cat "/proc/$1/comm" 2>/dev/null) $(engine_process_kind "$1")"; }

# One line per process of the tree: its PSS and what it is.
describe_tree() {
  local pid kb
  for pid; do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
    printf '    %7s kB  %s\n' "$kb" "$(process_kind "$pid")"
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f MiB", kb / 1024 }'; }
