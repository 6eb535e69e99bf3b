#!/usr/bin/env bash
# Builds everything and runs every test (benchmarks are left to tools/bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build
cd build
ctest -LE bench --output-on-failure -j "${JOBS:-$(nproc)}"
