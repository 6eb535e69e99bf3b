#!/usr/bin/env bash
# Builds the core and window tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/, the windows on Qt's offscreen platform), then the core tests with ThreadSanitizer
# (build-tsan/), and runs them in each. Live tests are left out.
# tools/sanitize.sh [asan|tsan]: only that one.
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
jobs=${JOBS:-$(nproc)}
if [[ $which == all || $which == asan ]]; then
    tools/build.sh build-asan -DTRACELET_SANITIZE=ON -DTRACELET_BENCH=OFF
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        QT_QPA_PLATFORM=offscreen ctest -L 'core|windows' --output-on-failure -j "$jobs")
fi
if [[ $which == all || $which == tsan ]]; then
    tools/build.sh build-tsan -DTRACELET_SANITIZE=thread -DTRACELET_BENCH=OFF -DTRACELET_WINDOWS=OFF
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest -L core --output-on-failure -j "$jobs")
fi
