#!/usr/bin/env bash
# The threaded parts (serial reader thread, USB hot-plug watcher, simulated loggers, the
# sessions behind the window and mvlog) under ThreadSanitizer: every test program labelled
# "threaded" in tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the programs it runs are built (tests/CMakeLists.txt: threaded_tests).
MOLVANE_BUILD_TARGET=threaded_tests scripts/build.sh build-tsan -DMOLVANE_TSAN=ON -DMOLVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
# die_after_fork=0: a test reads its PDF back with pdftotext through QProcess, whose child
# runs no code of ours before it execs.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/tests/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" -L threaded
