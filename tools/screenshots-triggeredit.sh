#!/usr/bin/env bash
# Renders the trigger dialog and the notification dialog off screen into docs/screenshots/*.png:
# tools/screenshots-triggeredit.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j "${JOBS:-2}" --target triggeredit_screenshots
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen "$dir/src/triggeredit/triggeredit_screenshots" docs/screenshots
