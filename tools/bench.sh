#!/usr/bin/env bash
# Builds and runs every Google Benchmark: tools/bench.sh [benchmark-name-filter]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build
for b in build/bench/*_bench build/bench/*/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_filter="${1:-.}"
done
