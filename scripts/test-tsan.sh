#!/usr/bin/env bash
# The threaded parts (serial reader thread, USB hot-plug watcher, simulated loggers) under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build-tsan -DMOLVANE_TSAN=ON -DMOLVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" \
  -R 'ComPort|Ch375|Ch341|Sysfs|LinkSender|LoggerSim|SimLink|Session'
