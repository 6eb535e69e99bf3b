#!/usr/bin/env bash
# Builds and starts the program. With a desktop (DISPLAY or WAYLAND_DISPLAY) it starts the
# windowed program; when this machine gives it no capture rights, it captures from the replay
# adapter on the generated sample trace instead. Without a desktop it says so and shows the main
# job with the headless capture command: it writes the sample trace, replays it at its recorded
# pace through the capture, with settings of its own (not yours), and writes the packet file.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build

# Live capture needs the program given to the group "tracelet" with its capabilities. Grant it
# when that needs no password and leaves this account able to run the program (root, or a member
# of the group in this session); otherwise say how.
in_group() { id -nG | tr ' ' '\n' | grep -qx tracelet; }
# A program whose file capabilities lie outside this session's bounding set cannot even be
# started; containers often withhold CAP_NET_RAW (13) and CAP_NET_ADMIN (12) so.
bounded() {
    local set
    set=$(awk '/^CapBnd:/ {print $2}' /proc/self/status)
    [ -n "$set" ] && (((0x$set >> 12 & 3) == 3))
}
if ! bounded; then
    echo "run: this session may not hold CAP_NET_RAW and CAP_NET_ADMIN (a container?): no live capture here"
    if [ "$(id -u)" -eq 0 ]; then # rights granted before would keep the programs from starting
        PATH="$PATH:/usr/sbin:/sbin" setcap -r build/src/headless/tracelet-capture 2>/dev/null || true
        PATH="$PATH:/usr/sbin:/sbin" setcap -r build/src/program/tracelet 2>/dev/null || true
    fi
elif [ "$(id -u)" -eq 0 ] || { in_group && sudo -n true 2>/dev/null; }; then
    GRANT_CAPTURE_NONINTERACTIVE=1 tools/grant-capture.sh build || true
else
    echo "run: for live capture: sudo tools/grant-capture.sh, then sudo usermod -aG tracelet $(id -un) and log in again"
fi

capture=build/src/headless/tracelet-capture
mkdir -p build/sample
"$capture" --make-sample build/sample/sample.pcap >/dev/null

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    program=build/src/program/tracelet
    if [ ! -x "$program" ]; then
        echo "run: $program belongs to the group tracelet, which this session is not in:" >&2
        echo "run: sudo usermod -aG tracelet $(id -un), then log in again" >&2
        exit 1
    fi
    # Capture rights: the windowed program carries them (or runs as root), and an adapter of
    # this machine can really be opened with them (a container may withhold them even from root).
    has_rights=0
    if [ "$(id -u)" -eq 0 ] ||
        PATH="$PATH:/usr/sbin:/sbin" getcap "$program" 2>/dev/null | grep -q cap_net_raw; then
        if env -u TRACELET_REPLAY "$capture" --list >/dev/null 2>&1; then
            has_rights=1
        fi
    fi
    if [ "$has_rights" -eq 0 ] && [ -z "${TRACELET_REPLAY:-}" ]; then
        echo "run: no capture rights here; Tracelet captures from the sample trace (replay adapter)."
        export TRACELET_REPLAY="$PWD/build/sample/sample.pcap" TRACELET_REPLAY_SPEED=real
    fi
    exec "$program"
fi

echo "run: no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set): showing the headless capture."
# The demo runs with settings and a program folder of its own, made afresh each time: what you
# saved (a start trigger, filters, a small buffer) does not change what it shows, and it changes
# nothing of yours.
demo=$PWD/build/sample/demo
rm -rf "$demo"
mkdir -p "$demo/config" "$demo/home"
XDG_CONFIG_HOME="$demo/config" TRACELET_HOME="$demo/home" \
    "$capture" --replay build/sample/sample.pcap --replay-speed real --out build/sample/sample.pkt
echo
echo "Live capture: $capture --list, then $capture --adapter NAME --seconds 10 --out FILE.pkt"
