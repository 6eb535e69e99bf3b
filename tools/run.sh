#!/usr/bin/env bash
# Builds and starts the program. Until the windowed program exists, this shows the main job with
# the headless capture command: it writes the generated sample trace, replays it at its recorded
# pace through the capture (no capture rights needed) and writes the packet file.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build

# Live capture needs the program given to the group "tracelet" with its capabilities. Grant it
# when that needs no password and leaves this account able to run the program (root, or a member
# of the group in this session); otherwise say how.
in_group() { id -nG | tr ' ' '\n' | grep -qx tracelet; }
if [ "$(id -u)" -eq 0 ] || { in_group && sudo -n true 2>/dev/null; }; then
    GRANT_CAPTURE_NONINTERACTIVE=1 tools/grant-capture.sh build || true
else
    echo "run: for live capture: sudo tools/grant-capture.sh, then sudo usermod -aG tracelet $(id -un) and log in again"
fi

capture=build/src/headless/tracelet-capture
mkdir -p build/sample
"$capture" --make-sample build/sample/sample.pcap
"$capture" --replay build/sample/sample.pcap --replay-speed real --out build/sample/sample.pkt
echo
echo "Live capture: $capture --list, then $capture --adapter NAME --seconds 10 --out FILE.pkt"
