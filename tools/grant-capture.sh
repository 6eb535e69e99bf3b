#!/usr/bin/env bash
# Grants the built capture program the rights live capture needs: CAP_NET_RAW to open a packet
# socket and CAP_NET_ADMIN for promiscuous mode. Nothing runs setuid root.
#   tools/grant-capture.sh [build-folder]     (as root, or with sudo available)
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build}/src/headless/tracelet-capture"
[ -x "$program" ] || { echo "grant-capture: $program is not built (run tools/build.sh first)" >&2; exit 1; }
command -v setcap >/dev/null || { echo "grant-capture: setcap is missing (tools/setup.sh installs libcap2-bin)" >&2; exit 1; }

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if [ "${GRANT_CAPTURE_NONINTERACTIVE:-0}" = 1 ]; then
        sudo -n true 2>/dev/null || { echo "grant-capture: not root and sudo asks for a password" >&2; exit 1; }
    fi
    command -v sudo >/dev/null || { echo "grant-capture: run as root" >&2; exit 1; }
    as_root=(sudo)
fi
"${as_root[@]}" setcap cap_net_raw,cap_net_admin+eip "$program"
echo "grant-capture: $(getcap "$program")"
