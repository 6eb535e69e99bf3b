#!/usr/bin/env bash
# Capture cost on a veth pair between two network namespaces of its own, as root: several sender
# threads (AF_PACKET sendmmsg) push a bounded number of non-IP frames into one end; on the other
# end, side by side on the same traffic and each pinned to a CPU of its own:
#   - tracelet-capture itself (the real command, "BufferSize" 100000, in one full-buffer policy),
#   - tcpdump -w /dev/null -s 0 with the same kernel ring,
#   - pcap_ring_loop, a bare libpcap loop on the block ring with the same settings,
#   - pcap_ring_loop keeping its frames: the same loop copying every frame once into a memory
#     block as large as Tracelet's buffer (the least any capture that keeps frames must do).
# Every run checks frames sent (the warm-up pass below included, as in the "sent" column) =
# frames stored in all of Tracelet's files + the losses it counted + the kernel's drops, and
# prints each program's CPU per frame of the measured pass and its ratio to the bare loop and to
# the keeping loop. REPEAT=N runs every case N times, the capturers taking turns on
# the CPUs, and adds a line of the medians (each ratio's median taken over the runs' own ratios);
# REPEAT=4 puts every capturer once on each CPU.
#   tools/bench-capture.sh [frames (2000000)] [sender-threads (4)] [sizes ("60 590 1514")]
#                          [policies ("stop discard store")] [filters (0)]
# With filters 10, Tracelet runs in mode 1 with ten filters (bench/capture/ten_filters), the last
# of which keeps every frame; with a file name, in mode 1 with that filter file.
# BUILD=folder measures the build in that folder (build by default).
# BENCH_PERF=1 profiles tracelet-capture while the frames are sent (perf record); BENCH_PERF=stat
# counts its polls and sleeps.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-2000000}
threads=${2:-4}
sizes=${3:-60 590 1514}
policies=${4:-stop discard store}
filter_file=${5:-0}

[ "$(id -u)" -eq 0 ] || { echo "bench-capture: needs root (network namespaces)" >&2; exit 1; }
command -v tcpdump >/dev/null || { echo "bench-capture: tcpdump is missing" >&2; exit 1; }
build=${BUILD:-build}
JOBS=${JOBS:-2} tools/build.sh "$build" >/dev/null
bin=$build/bench/capture
tracelet=$(realpath "$build/src/headless/tracelet-capture")
# The ring the live driver gives a capture on a 10 Gbit/s link (veth), whatever its buffer, for
# the other capturers as well (LiveDriver::ringBytesFor: what 30 ms bring, twice, at most 48 MiB).
ring_for() { echo $((48 * 1048576)); }

id=$$
capture_ns=tlbench${id}a
sender_ns=tlbench${id}b
capture_if=tlb${id}a
sender_if=tlb${id}b
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns del "$capture_ns" 2>/dev/null || true
    ip netns del "$sender_ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

case $filter_file in
0) filter_file= ;;
10) "$bin/ten_filters" "$work/ten.flt" && filter_file=$work/ten.flt ;;
*) filter_file=$(realpath "$filter_file") ;;
esac

for ns in "$capture_ns" "$sender_ns"; do
    ip netns add "$ns"
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip link add "$capture_if" netns "$capture_ns" type veth peer name "$sender_if" netns "$sender_ns"
ip -n "$capture_ns" link set "$capture_if" up
ip -n "$sender_ns" link set "$sender_if" up

tx_dropped() { ip -s -n "$sender_ns" link show "$sender_if" | awk '/TX:/{getline; print $4}'; }
# CPU seconds a process has used so far: the scheduler's nanoseconds over its threads (the
# capturers keep theirs for the whole run; /proc/PID/stat counts only whole clock ticks).
cpu_seconds() { cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {printf "%.6f", ns / 1e9}'; }
# Records in a packet file (big-endian count at offset 6).
records() { od -An -tu1 -j6 -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}'; }
# The number before a phrase of the summary, 0 when the summary does not have it.
counted() { grep -o "[0-9,]* $2" "$1" | head -1 | tr -d ',' | awk '{print $1 + 0}' | grep . || echo 0; }
wait_for() { # file text
    for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
    echo "bench-capture: no \"$2\" in $1" >&2; cat "$1" >&2; return 1
}
per_frame() { awk -v c="$1" -v n="$2" 'BEGIN{printf "%.4f", n ? c * 1e6 / n : 0}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.6f", a - b}'; }

repeat=${REPEAT:-1}
# The CPU of capturer $1 in this round: the capturers take turns on CPUs 0-3, one round each. On
# a virtual machine the CPUs run at different and changing speeds (the same loop measured 42 to
# 112 ns from one CPU to the next), which a fixed placement would put into every ratio.
cpu() { echo $((($1 + round) % 4)); }
line='%-5s %-8s %-8s %-5s %-8s %-7s %-6s %-6s %-4s | %-8s %-8s %-8s %-8s | %-6s %-6s %-6s\n'
# shellcheck disable=SC2059
printf "$line" bytes policy sent veth- stored lost k-drop files sum us/fr:tl tcpdump pcap \
    pc+keep tl/pc td/pc tl/kp
for size in $sizes; do
    for policy in $policies; do
        : >"$work/rows"
        for round in $(seq 0 $((repeat - 1))); do
            run=$work/$size.$policy
            mkdir -p "$run/config/Orvendel" "$run/home"
            n=$frames
            # First a pass that wraps every capturer's kernel ring once: their first touch of
            # each page of the ring's mapping is a page fault, start-up cost that a short run
            # would otherwise spread over its frames (0.38 instead of 0.11 us a frame for the
            # bare loop at 1,514 bytes).
            buffer_kb=100000
            [ "$policy" = stop ] && buffer_kb=1000000
            ring_bytes=$(ring_for "$buffer_kb")
            warm=$((ring_bytes / (size + 80) * 11 / 10))
            case $policy in
            stop) # the whole run must fit the buffer: 1 GB, and no more frames than it holds
                buffer_kb=1000000
                per_record=$((16 + (size + 5) / 2 * 2 + 8))
                fit=$((buffer_kb * 1024 * 95 / 100 / per_record))
                [ "$n" -gt $((fit - warm)) ] && n=$((fit - warm))
                stop=1 discard=1 ;;
            discard) stop=0 discard=1 ;;
            store) stop=0 discard=0 ;;
            *) echo "bench-capture: unknown policy $policy" >&2; exit 1 ;;
            esac
            printf '[3.0]\nCapture\\BufferSize=%s\nCapture\\StopWhenFull=%s\nCapture\\DiscardWhenFull=%s\nCapture\\MaxFileSize=1000000\n' \
                "$buffer_kb" "$stop" "$discard" >"$run/config/Orvendel/Tracelet.conf"
            mode=()
            [ -n "$filter_file" ] && mode=(--filters "$filter_file" --mode 1)

            ip netns exec "$capture_ns" env XDG_CONFIG_HOME="$run/config" TRACELET_HOME="$run/home" \
                taskset -c "$(cpu 1)" "$tracelet" --adapter "$capture_if" "${mode[@]}" --out "$run/out.pkt" \
                >"$run/tracelet.out" 2>"$run/tracelet.err" &
            tl_pid=$!
            ip netns exec "$capture_ns" taskset -c "$(cpu 2)" tcpdump -i "$capture_if" -w /dev/null -s 0 -n \
                -B $((ring_bytes / 1024)) 2>"$run/tcpdump.err" &
            td_pid=$!
            ip netns exec "$capture_ns" taskset -c "$(cpu 3)" "$bin/pcap_ring_loop" "$capture_if" "$ring_bytes" \
                >"$run/pcap.out" 2>"$run/pcap.err" &
            pc_pid=$!
            ip netns exec "$capture_ns" taskset -c "$(cpu 0)" "$bin/pcap_ring_loop" "$capture_if" "$ring_bytes" \
                $((buffer_kb * 1024)) >"$run/keep.out" 2>"$run/keep.err" &
            kp_pid=$!
            pids=("$tl_pid" "$td_pid" "$pc_pid" "$kp_pid")
            wait_for "$run/tracelet.err" capturing
            wait_for "$run/tcpdump.err" "listening on"
            wait_for "$run/pcap.err" ready
            wait_for "$run/keep.err" ready

            warm_before=$(tx_dropped)
            ip netns exec "$sender_ns" taskset -c 4-7 "$bin/frame_sender" "$sender_if" "$size" "$warm" \
                "$threads" >"$run/warm"
            sleep 1 # the capturers empty their rings
            warm_sent=$(awk '{print $2}' "$run/warm")
            warm_delivered=$((warm_sent - ($(tx_dropped) - warm_before)))

            # Only what the traffic costs: not the start-up, nor touching the buffer's or the
            # ring's pages.
            tl_idle=$(cpu_seconds "$tl_pid") td_idle=$(cpu_seconds "$td_pid") pc_idle=$(cpu_seconds "$pc_pid")
            kp_idle=$(cpu_seconds "$kp_pid")
            before=$(tx_dropped)
            if [ "${BENCH_PERF:-}" = stat ]; then
                perf stat -e 'syscalls:sys_enter_*poll*,syscalls:sys_enter_nanosleep,syscalls:sys_enter_futex,syscalls:sys_enter_clock_nanosleep' -p "$tl_pid" -o "$run/perf.stat" 2>/dev/null & perf_pid=$!
            elif [ -n "${BENCH_PERF:-}" ]; then
                perf record -q -g -p "$tl_pid" -o "$run/perf.data" 2>/dev/null & perf_pid=$!
            fi
            ip netns exec "$sender_ns" taskset -c 4-7 "$bin/frame_sender" "$sender_if" "$size" "$n" \
                "$threads" >"$run/sender"
            [ "${BENCH_PERF:-}" = stat ] && { sleep 0.5; kill -INT "$perf_pid"; wait "$perf_pid" || true; grep -v "^$\|^#" "$run/perf.stat" >&2; }
            [ -n "${BENCH_PERF:-}" ] && [ "${BENCH_PERF:-}" != stat ] && { sleep 0.5; kill -INT "$perf_pid"; wait "$perf_pid" || true
                perf report -i "$run/perf.data" --stdio --no-children 2>/dev/null | grep -E '^ +[0-9.]+%' | head -25 >&2 || true
                perf report -i "$run/perf.data" --stdio --no-children -S ${BENCH_PERF_SYM:-__poll} -g caller 2>/dev/null | grep -v "^$" | head -60 >&2 || true; }
            sleep 1 # the capturers empty their rings
            tl_cpu=$(minus "$(cpu_seconds "$tl_pid")" "$tl_idle")
            td_cpu=$(minus "$(cpu_seconds "$td_pid")" "$td_idle")
            pc_cpu=$(minus "$(cpu_seconds "$pc_pid")" "$pc_idle")
            kp_cpu=$(minus "$(cpu_seconds "$kp_pid")" "$kp_idle")
            # Peak resident memory: the buffer (two while storing), the kernel ring, the program.
            tl_rss=$(awk '/VmHWM/{printf "%.0f", $2 / 1024}' /proc/"$tl_pid"/status)
            kill -INT "$tl_pid" "$td_pid" "$pc_pid" "$kp_pid"
            wait "$tl_pid" || true
            wait "$td_pid" || true
            wait "$pc_pid" || true
            wait "$kp_pid" || true
            pids=()
            after=$(tx_dropped)

            sent=$(awk '{print $2}' "$run/sender")
            veth_drop=$((after - before))
            delivered=$((sent - veth_drop))
            stored=0 files=0
            for f in "$run/out.pkt" "$run"/home/*.PKT; do
                [ -f "$f" ] || continue
                stored=$((stored + $(records "$f"))) files=$((files + 1))
            done
            lost=$(counted "$run/tracelet.out" "lost while the buffer was full")
            kdrop=$(counted "$run/tracelet.out" "dropped by the kernel")
            # Discarding throws full buffers away by the user's choice: what was kept over the whole
            # run (the summary's total) stands in for the files there.
            kept=$stored
            [ "$policy" = discard ] && kept=$(counted "$run/tracelet.out" "kept")
            sum=no; [ $((kept + lost + kdrop)) -eq $((warm_delivered + delivered)) ] && sum=yes
            # The frames of the measured pass (after the warm-up's).
            td_captured=$(($(awk '/packets captured/{print $1}' "$run/tcpdump.err") - warm_delivered))
            pc_captured=$(($(awk '{print $2}' "$run/pcap.out") - warm_delivered))
            kp_captured=$(($(awk '{print $2}' "$run/keep.out") - warm_delivered))
            # Per frame each program handled: what the kernel dropped cost it nothing.
            tl_us=$(per_frame "$tl_cpu" $((delivered - kdrop)))
            td_us=$(per_frame "$td_cpu" "$td_captured")
            pc_us=$(per_frame "$pc_cpu" "$pc_captured")
            kp_us=$(per_frame "$kp_cpu" "$kp_captured")
            # shellcheck disable=SC2059
            printf "$line" "$size" "$policy" $((warm_sent + sent)) $((warm_sent - warm_delivered + veth_drop)) "$stored" "$lost" "$kdrop" "$files" \
                "$sum" "$tl_us" "$td_us" "$pc_us" "$kp_us" "$(ratio "$tl_us" "$pc_us")" \
                "$(ratio "$td_us" "$pc_us")" "$(ratio "$tl_us" "$kp_us")" | tee -a "$work/rows"
            echo "      warm-up: $(cat "$run/warm"); sender: $(cat "$run/sender")"
            echo "      tracelet: peak RSS $tl_rss MiB (buffer $((buffer_kb / 1024)) MiB); $(tr '\n' ' ' <"$run/tracelet.out")"
            echo "      tcpdump: $td_captured captured, $(awk '/dropped by kernel/{print $1}' "$run/tcpdump.err") dropped; pcap loop: $(cat "$run/pcap.out"); keeping loop: $(cat "$run/keep.out")"
            rm -rf "$run"
        done
        if [ "$repeat" -gt 1 ]; then
            # The median of every CPU figure over the runs, and the median of each ratio taken
            # run by run: the four capturers share each run's load, so a run's ratio is steadier
            # than a ratio of medians taken from different runs.
            awk -v size="$size" -v policy="$policy" -v fmt="$line" '
                function median(col,   n, i, j, t, v) {
                    n = 0; for (i = 1; i <= rows; i++) v[++n] = cell[i, col]
                    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
                    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
                { rows++; split($0, f, "|"); split(f[2], c, " "); split(f[3], r, " ")
                  for (k = 1; k <= 4; k++) cell[rows, k] = c[k]
                  for (k = 1; k <= 3; k++) cell[rows, 4 + k] = r[k] }
                END { printf fmt, size, policy, "median", "", "", "", "", rows " runs", "",
                          sprintf("%.4f", median(1)), sprintf("%.4f", median(2)), sprintf("%.4f", median(3)),
                          sprintf("%.4f", median(4)), sprintf("%.2f", median(5)), sprintf("%.2f", median(6)),
                          sprintf("%.2f", median(7)) }' "$work/rows"
        fi
    done
done
