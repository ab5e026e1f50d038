#!/usr/bin/env bash
# Whole-process time of "mvlog report" of a 60000-reading recording: page 1 alone (target:
# 0.2 s or less) and with --readings, page 1 and Print's 1001 text pages (target: 3 s or less).
#   bench/mvlog_report.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
mvlog="$build/tools/mvlog/mvlog"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mvlog" sample --kind 4 --count 60000 --interval 1 -o "$work/s.mvrd" 2>/dev/null

# The best of five runs, in milliseconds.
best_of() {
  local best=999999999999 start ns
  for i in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$mvlog" report "$work/s.mvrd" -o "$work/out.pdf" --lang en --unit C "$@" 2>/dev/null
    ns=$(( $(date +%s%N) - start ))
    (( ns < best )) && best=$ns
  done
  echo $(( best / 1000000 ))
}
pages() { command -v pdfinfo >/dev/null && pdfinfo "$work/out.pdf" | awk '/^Pages:/ { print $2 }'; }
first=$(best_of)
echo "mvlog report, 60000 readings, page 1 ($(pages) page): ${first} ms (best of 5)"
all=$(best_of --readings)
echo "mvlog report --readings, 60000 readings ($(pages) pages): ${all} ms (best of 5)," \
  "$(( $(stat -c %s "$work/out.pdf") / 1024 )) KiB"
