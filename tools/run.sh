#!/usr/bin/env bash
# Builds and starts the program. Until the windowed program exists, this shows the main job with
# the headless capture command: it writes the generated sample trace, replays it at its recorded
# pace through the capture (no capture rights needed) and writes the packet file.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build

# Live capture needs CAP_NET_RAW and CAP_NET_ADMIN; grant them when that needs no password.
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
    GRANT_CAPTURE_NONINTERACTIVE=1 tools/grant-capture.sh build || true
fi

capture=build/src/headless/tracelet-capture
mkdir -p build/sample
"$capture" --make-sample build/sample/sample.pcap
"$capture" --replay build/sample/sample.pcap --replay-speed real --out build/sample/sample.pkt
echo
echo "Live capture: $capture --list, then $capture --adapter NAME --seconds 10 --out FILE.pkt"
