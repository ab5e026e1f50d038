#!/usr/bin/env bash
# Whole-process time of "mvlog info" on a 60000-pair recording (target: under 50 ms).
#   bench/mvlog_process.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
mvlog="$build/tools/mvlog/mvlog"
file=$(mktemp --suffix=.mvrd)
trap 'rm -f "$file"' EXIT
"$mvlog" sample --kind 4 --count 60000 --interval 1 -o "$file" 2>/dev/null
runs=20
best=999999999
total=0
for _ in $(seq $runs); do
  start=$(date +%s%N)
  "$mvlog" info "$file" >/dev/null
  ns=$(( $(date +%s%N) - start ))
  total=$(( total + ns ))
  (( ns < best )) && best=$ns
done
echo "mvlog info, 60000 pairs: mean $(( total / runs / 1000 )) us, best $(( best / 1000 )) us over $runs runs"
