#!/usr/bin/env bash
# Builds the Debian package with CPack in a build folder of its own (tests and benchmarks left
# out) and prints the package's path: scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir="${1:-build-package}"
cmake -S . -B "$dir" -G Ninja -DMOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DMOLVANE_TESTS=OFF -DMOLVANE_BENCH=OFF >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
rm -f "$dir"/molvane-velquist_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/molvane-velquist_*.deb
