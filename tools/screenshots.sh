#!/usr/bin/env bash
# Renders the main window and the dialogs into docs/screenshots/*.png: under Xvfb when it is
# installed (the main window as an X screen shows it), else on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-3} tools/build.sh build >/dev/null
cmake --build build --target tracelet-screenshots >/dev/null
out=docs/screenshots
mkdir -p "$out"
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/src/views/tracelet-screenshots "$out"
else
    QT_QPA_PLATFORM=offscreen build/src/views/tracelet-screenshots "$out"
fi
