#!/usr/bin/env bash
# Builds the Debian package with CPack and prints the package's path:
# scripts/package.sh [BUILD_DIR]. A new folder is configured as a release build without tests and
# benchmarks (what a user installs, and what CI packages); a folder already configured is packaged
# as it is built: CPack installs only what the package holds, stripped, under /usr.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir="${1:-build-package}"
. scripts/compiler-cache.sh
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -G Ninja -DMOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DMOLVANE_TESTS=OFF -DMOLVANE_BENCH=OFF \
    ${MOLVANE_LAUNCHER[@]+"${MOLVANE_LAUNCHER[@]}"} >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)" >/dev/null
rm -f "$dir"/molvane-velquist_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/molvane-velquist_*.deb
