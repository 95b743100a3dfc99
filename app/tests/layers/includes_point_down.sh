#!/usr/bin/env bash
# Fails when a file of the core includes from a folder of the core above its own. The core's top files (log, files,
# page events, ...) are the lowest layer and include from no folder.
# Usage: includes_point_down.sh <core folder> <layer>...   (layers lowest first)
set -euo pipefail
core=$1
shift
declare -A rank=()
i=0
for layer in "$@"; do
  rank[$layer]=$i
  i=$((i + 1))
done

status=0
while IFS= read -r -d '' file; do
  relative=${file#"$core"/}
  if [[ $relative == */* ]]; then
    own=${relative%%/*}
    if [[ -z ${rank[$own]+set} ]]; then
      echo "$relative: the folder $own is not in the core's layer list"
      status=1
      continue
    fi
    own_rank=${rank[$own]}
  else
    own_rank=-1
  fi
  while IFS= read -r target; do
    [[ $target == */* ]] || continue
    folder=${target%%/*}
    if [[ -z ${rank[$folder]+set} ]]; then
      echo "$relative includes core/$target: the folder $folder is not in the core's layer list"
      status=1
    elif ((rank[$folder] > own_rank)); then
      echo "$relative includes core/$target, which lies above it"
      status=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"core/\([^"]*\)".*|\1|p' "$file")
done < <(find "$core" -type f \( -name '*.hpp' -o -name '*.cpp' \) -print0)
exit $status
