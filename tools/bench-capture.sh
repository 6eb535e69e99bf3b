#!/usr/bin/env bash
# Capture throughput on a veth pair between two network namespaces of its own: several sender
# threads (AF_PACKET sendmmsg) push a bounded number of non-IP frames into one end; on the other
# end Tracelet's capture (live driver, capture thread, AcceptFrame, a "BufferSize" 100000 buffer
# discarded as it fills) and, side by side on the same traffic, tcpdump -w /dev/null -s 0.
# Frames sent are counted against frames stored plus the kernel's drops. Needs root.
#   tools/bench-capture.sh [frames-per-size (5000000)] [sender-threads (4)] [sizes ("60 1514")]
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-5000000}
threads=${2:-4}
sizes=${3:-60 1514}

[ "$(id -u)" -eq 0 ] || { echo "bench-capture: needs root (network namespaces)" >&2; exit 1; }
JOBS=${JOBS:-3} tools/build.sh build >/dev/null
bin=build/bench/capture

id=$$
capture_ns=tlbench${id}a
sender_ns=tlbench${id}b
capture_if=tlb${id}a
sender_if=tlb${id}b
work=$(mktemp -d)
cleanup() {
    [ -n "${tcpdump_pid:-}" ] && kill "$tcpdump_pid" 2>/dev/null || true
    ip netns del "$capture_ns" 2>/dev/null || true
    ip netns del "$sender_ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The bench's settings stay in its own folder, never the user's.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"

for ns in "$capture_ns" "$sender_ns"; do
    ip netns add "$ns"
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip link add "$capture_if" netns "$capture_ns" type veth peer name "$sender_if" netns "$sender_ns"
ip -n "$capture_ns" link set "$capture_if" up
ip -n "$sender_ns" link set "$sender_if" up

tx_dropped() { ip -s -n "$sender_ns" link show "$sender_if" | awk '/TX:/{getline; print $4}'; }

printf '%-6s %-9s %-9s %-9s %-9s %-7s %-8s %-9s %-10s %-9s %-9s\n' bytes sent veth-drop \
    stored k-drops sum-ok rate-M/s cpu-us/fr tcpdump tcpd-drop tcpd-lost%
for size in $sizes; do
    ready=$work/ready.$size
    ip netns exec "$capture_ns" tcpdump -i "$capture_if" -w /dev/null -s 0 -n 2>"$work/tcpdump.$size" &
    tcpdump_pid=$!
    ip netns exec "$capture_ns" "$bin/capture_throughput" "$capture_if" "$ready" >"$work/capture.$size" &
    capture_pid=$!
    for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
    [ -e "$ready" ] || { echo "bench-capture: the capture did not start" >&2; exit 1; }
    sleep 0.5 # tcpdump too
    before=$(tx_dropped)
    ip netns exec "$sender_ns" "$bin/frame_sender" "$sender_if" "$size" "$frames" "$threads" >"$work/sender.$size"
    wait "$capture_pid"
    sleep 0.2
    kill -INT "$tcpdump_pid"; wait "$tcpdump_pid" || true; tcpdump_pid=
    after=$(tx_dropped)

    sent=$(awk '{print $2}' "$work/sender.$size")
    veth_drop=$((after - before))
    read -r stored kdrop rate cpu < <(awk '{print $2, $8, $16, $20}' "$work/capture.$size")
    delivered=$((sent - veth_drop))
    sum_ok=no; [ $((stored + kdrop)) -eq "$delivered" ] && sum_ok=yes
    t_captured=$(awk '/packets captured/{print $1}' "$work/tcpdump.$size")
    t_dropped=$(awk '/dropped by kernel/{print $1}' "$work/tcpdump.$size")
    t_lost=$(awk -v c="$t_captured" -v d="$delivered" 'BEGIN{printf "%.1f", d ? 100*(d-c)/d : 0}')
    printf '%-6s %-9s %-9s %-9s %-9s %-7s %-8s %-9s %-10s %-9s %-9s\n' "$size" "$sent" "$veth_drop" \
        "$stored" "$kdrop" "$sum_ok" "$rate" "$cpu" "$t_captured" "$t_dropped" "$t_lost"
    echo "  sender:  $(cat "$work/sender.$size")"
    echo "  capture: $(cat "$work/capture.$size")"
done
