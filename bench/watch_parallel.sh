#!/usr/bin/env bash
# mvlog watch --once with three loggers attached (two serial at the pace of a 9600-baud line,
# one USB) against the time each takes alone: the watch downloads them at the same time, so it
# should take about as long as the longest, not the sum.
#   bench/watch_parallel.sh [BUILD_DIR]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
dir=$(mktemp -d)
sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true; rm -rf "$dir"' EXIT
sim="$build/tools/logger-sim/logger-sim"
mvlog="$build/tools/mvlog/mvlog"
"$sim" --serial 5 --dir "$dir" --kind 3 --count 2000 --real-pace > /dev/null & sims+=($!)
"$sim" --serial 6 --dir "$dir" --kind 4 --count 1000 --real-pace > /dev/null & sims+=($!)
"$sim" --usb 2 --dir "$dir" --kind 3 --count 2000 > /dev/null & sims+=($!)
for _ in $(seq 50); do
  [ -e "$dir/com/COM5" ] && [ -e "$dir/com/COM6" ] && [ -e "$dir/usb/2" ] && break
  sleep 0.1
done
ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
export MOLVANE_SIM_DIR="$dir" MOLVANE_KEEP_DOWNLOADS=0
sum=0 longest=0
for at in serial:COM5 serial:COM6 usb:2; do
  start=$(date +%s%N)
  "$mvlog" download --at "$at" -o "$dir/alone.mvrd" 2>/dev/null
  took=$(ms "$start")
  echo "$at alone: $took ms"
  sum=$(( sum + took )); [ "$took" -gt "$longest" ] && longest=$took
done
mkdir "$dir/out"
start=$(date +%s%N)
"$mvlog" watch --once --dir "$dir/out" > "$dir/lines" 2>/dev/null
took=$(ms "$start")
echo "watch --once of all three: $took ms (the longest alone: $longest ms, the sum: $sum ms);" \
     "$(wc -l < "$dir/lines") lines, $(ls "$dir/out" | wc -l) files"
