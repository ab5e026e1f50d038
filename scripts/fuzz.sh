#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (with the sanitizers) and runs each for a
# while over its corpus: scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/install-deps.sh
. scripts/compiler-cache.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DMOLVANE_WERROR=ON -DMOLVANE_FUZZ=ON \
  -DMOLVANE_SANITIZE=ON -DMOLVANE_TESTS=OFF -DMOLVANE_BENCH=OFF \
  ${MOLVANE_LAUNCHER[@]+"${MOLVANE_LAUNCHER[@]}"} >/dev/null
# Only the fuzz targets (one per corpus folder) and what they link.
targets=()
for target in fuzz/corpus/*/; do targets+=("$(basename "$target")"); done
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"
mkdir -p build-fuzz/artifacts
for target in fuzz/corpus/*/; do
  name=$(basename "$target")
  work=$(mktemp -d)
  # A target's own limits (fuzz/NAME.options, its flags after the comments) replace these.
  options=(-max_len=4096 -timeout=10)
  if [ -f "fuzz/$name.options" ]; then
    read -r -a options <<<"$(grep -v '^#' "fuzz/$name.options" | tr '\n' ' ')"
  fi
  echo "fuzzing $name for ${seconds}s (${options[*]})"
  if ! "build-fuzz/fuzz/$name" -max_total_time="$seconds" "${options[@]}" \
      -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ "$work" "$target" \
      >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "fuzz target $name failed; the input is in build-fuzz/artifacts/"
    exit 1
  fi
  grep -E "^Done|new_units_added" "$work.log" || true
  rm -rf "$work" "$work.log"
done
