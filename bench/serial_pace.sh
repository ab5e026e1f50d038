#!/usr/bin/env bash
# A serial download at the real 9600-baud pace against the simulated logger, compared with the
# time the line itself needs for the data (target: within 10 per cent).
#   bench/serial_pace.sh [BUILD_DIR] [READINGS]
set -euo pipefail
build="${1:-build}"
count="${2:-20000}"
dir=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$dir"' EXIT
"$build/tools/logger-sim/logger-sim" --serial 7 --dir "$dir" --kind 3 --count "$count" --real-pace \
  > "$dir/sim.log" &
sim=$!
for _ in $(seq 50); do [ -e "$dir/com/COM7" ] && break; sleep 0.1; done
start=$(date +%s%N)
MOLVANE_SIM_DIR="$dir" "$build/tools/mvlog/mvlog" download --no-keep --port 7 -o "$dir/out.mvrd" 2>/dev/null
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
# The data on the line: 64-byte frames of 32 readings with 10 bytes of framing each, plus the
# summary; 10 bits a byte at 9600 baud.
frames=$(( (count + 31) / 32 ))
bytes=$(( frames * 74 + 51 + 10 ))
line_ms=$(( bytes * 10 * 1000 / 9600 ))
echo "serial download of $count readings: ${elapsed_ms} ms; the line needs ${line_ms} ms for the data" \
     "($(( (elapsed_ms - line_ms) * 100 / line_ms ))% over)"
