#!/usr/bin/env bash
# Whole-process time of "mvlog print --text" of a 60000-reading recording: the summary and
# 1000 pages of 60 readings, 1001 text pages, into a PDF (target: 5 s or less).
#   bench/mvlog_print.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
mvlog="$build/tools/mvlog/mvlog"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mvlog" sample --kind 4 --count 60000 --interval 1 -o "$work/s.mvrd" 2>/dev/null

# The best of three runs, in milliseconds.
best=999999999999
for i in 1 2 3; do
  start=$(date +%s%N)
  "$mvlog" print "$work/s.mvrd" -o "$work/out.pdf" --text --lang en --unit C 2>/dev/null
  ns=$(( $(date +%s%N) - start ))
  (( ns < best )) && best=$ns
done
pages=""
command -v pdfinfo >/dev/null && pages=$(pdfinfo "$work/out.pdf" | awk '/^Pages:/ { print $2 }')
echo "mvlog print --text, 60000 readings${pages:+ ($pages pages)}: $(( best / 1000000 )) ms" \
  "(best of 3), $(( $(stat -c %s "$work/out.pdf") / 1024 )) KiB"
