#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (with the sanitizers) and runs each for a
# while over its corpus: scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/install-deps.sh
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DMOLVANE_FUZZ=ON -DMOLVANE_SANITIZE=ON \
  -DMOLVANE_TESTS=OFF -DMOLVANE_BENCH=OFF
for target in fuzz/corpus/*/; do
  name=$(basename "$target")
  work=$(mktemp -d)
  echo "fuzzing $name for ${seconds}s"
  "build-fuzz/fuzz/$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    "$work" "$target" 2>&1 | tail -n 3
  rm -rf "$work"
done
