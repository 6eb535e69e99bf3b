#!/usr/bin/env bash
# Builds the core tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build-asan -DTRACELET_SANITIZE=ON -DTRACELET_BENCH=OFF
cd build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -L core --output-on-failure -j "${JOBS:-$(nproc)}"
