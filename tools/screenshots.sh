#!/usr/bin/env bash
# Renders the windows into docs/screenshots/*.png: the main window and its dialogs under Xvfb when
# it is installed (the main window as an X screen shows it), else on Qt's offscreen platform; the
# filter and trigger windows off screen.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-3} tools/build.sh build >/dev/null
cmake --build build --target tracelet-screenshots filteredit_screenshots triggeredit_screenshots \
    >/dev/null
out=docs/screenshots
mkdir -p "$out"
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/tools/screenshots/tracelet-screenshots "$out"
else
    QT_QPA_PLATFORM=offscreen build/tools/screenshots/tracelet-screenshots "$out"
fi
QT_QPA_PLATFORM=offscreen build/tools/screenshots/filteredit_screenshots "$out"
QT_QPA_PLATFORM=offscreen build/tools/screenshots/triggeredit_screenshots "$out"
