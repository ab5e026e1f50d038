#!/usr/bin/env bash
# Configures and builds into a folder: scripts/build.sh [BUILD_DIR] [extra cmake options...]
# MOLVANE_BUILD_TARGET builds that target alone (and what it needs) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
. scripts/compiler-cache.sh
cmake -S . -B "$dir" -G Ninja -DMOLVANE_WERROR=ON ${MOLVANE_LAUNCHER[@]+"${MOLVANE_LAUNCHER[@]}"} "$@" \
  >/dev/null
cmake --build "$dir" --parallel "$(nproc)" ${MOLVANE_BUILD_TARGET:+--target "$MOLVANE_BUILD_TARGET"}
