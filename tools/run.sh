#!/usr/bin/env bash
# Builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build
echo "The capture programs are not built yet: the core library and its tests are."
