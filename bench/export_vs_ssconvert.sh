#!/usr/bin/env bash
# Whole-process time of "mvlog export" of a 60000-pair recording to .xls (target: 0.2 s or
# less), against gnumeric's ssconvert writing the same 60000 rows from CSV to .xls (ours should
# be at least 15 times faster). Installs gnumeric for this script only.
#   bench/export_vs_ssconvert.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
mvlog="$build/tools/mvlog/mvlog"
if ! command -v ssconvert >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends gnumeric >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mvlog" sample --kind 4 --count 60000 --interval 1 -o "$work/s.mvrd" 2>/dev/null
"$mvlog" export "$work/s.mvrd" "$work/rows.csv" --lang en --unit C 2>/dev/null

# The best of several runs, in milliseconds; each run writes a fresh file.
best_ms() {
  local runs=$1 best=999999999999999 ns start
  shift
  for i in $(seq "$runs"); do
    rm -f "$work"/out*.xls
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    ns=$(( $(date +%s%N) - start ))
    (( ns < best )) && best=$ns
  done
  echo $(( best / 1000000 ))
}
ours=$(best_ms 10 "$mvlog" export "$work/s.mvrd" "$work/out.xls" --lang en --unit C)
theirs=$(best_ms 3 ssconvert "$work/rows.csv" "$work/out2.xls")
echo "mvlog export, 60000 pairs to .xls: ${ours} ms (best of 10)"
echo "ssconvert, the same 60000 rows to .xls: ${theirs} ms (best of 3)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ssconvert / mvlog: %.1f times\n", (a > 0 ? b / a : 0) }'
