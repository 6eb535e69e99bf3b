#!/usr/bin/env bash
# Capture cost on a veth pair between two network namespaces of its own, as root: several sender
# threads (AF_PACKET sendmmsg) push a bounded number of non-IP frames into one end; on the other
# end, side by side on the same traffic and each pinned to a CPU of its own:
#   - tracelet-capture itself (the real command, "BufferSize" 100000, in one full-buffer policy:
#     "stop", "discard", "store" or "overwrite" (the oldest packets)),
#   - tcpdump -w /dev/null -s 0 with the same kernel ring,
#   - pcap_ring_loop, a bare libpcap loop on the block ring with the same settings,
#   - pcap_ring_loop keeping its frames: the same loop copying every frame once into a memory
#     block as large as Tracelet's buffer (the least any capture that keeps frames must do),
#   - in "stop" (mode 0 only): a second tracelet-capture in mode 1 with the ten station filters,
#     so that ten filters / mode 0 is measured on the same frames,
#   - in "store": tcpdump -w FILE and dumpcap -w FILE (when installed) on the disk Tracelet stores
#     to, whose kernel drops are set against Tracelet's.
# After the live runs, a replay to disk: tracelet-capture --replay big.pcap --replay-speed max in
# "store" with a 100 MB buffer against tcpdump -r big.pcap -w y.pcap, each followed by sync, wall
# time (REPLAY_FRAMES=N frames of 1,514 bytes, 1,000,000 (1.5 GB) by default, 0 to skip). A
# closing table puts every ratio beside its goal.
# Every run checks frames sent (the warm-up pass below included, as in the "sent" column) =
# frames stored in all of Tracelet's files + the losses it counted (lost while full, not stored,
# and the packets the user's policy gave up: discarded or overwritten) + the kernel's drops, and
# prints each program's CPU per frame of the measured pass and its ratio to the bare loop and to
# the keeping loop. REPEAT=N runs every case N times, the capturers taking turns on
# the CPUs, and adds a line of the medians (each ratio's median taken over the runs' own ratios);
# REPEAT=4 puts every capturer once on each CPU.
#   tools/bench-capture.sh [frames (2000000)] [sender-threads (4)] [sizes ("60 590 1514")]
#                          [policies ("stop discard store overwrite")] [filters (0)]
# With filters 10, Tracelet runs in mode 1 with ten filters (bench/capture/ten_filters), the last
# of which keeps every frame; with a file name, in mode 1 with that filter file.
# BUILD=folder measures the build in that folder (build by default).
# BENCH_PERF=1 profiles tracelet-capture while the frames are sent (perf record); BENCH_PERF=stat
# counts its polls and sleeps.
# A full run in under ten minutes: REPEAT=3 tools/bench-capture.sh 1000000
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-2000000}
threads=${2:-4}
sizes=${3:-60 590 1514}
policies=${4:-stop discard store overwrite}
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
dumpcap=$(command -v dumpcap || true)
# Every run's ratios, one "key size value" a line, for the closing table.
summary=$work/summary
: >"$summary"
declare -A pid
# capturer name, CPU, command...: started in the capture namespace, pinned to that CPU.
start() {
    local name=$1 on=$2
    shift 2
    ip netns exec "$capture_ns" taskset -c "$on" "$@" >"$run/$name.out" 2>"$run/$name.err" &
    pid[$name]=$!
    pids+=("$!")
}
# A buffer's "BufferSize" (KiB) in MiB.
mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k / 1024}'; }
# Peak resident memory of a capturer, MiB.
peak_rss() { awk '/VmHWM/{printf "%.0f", $2 / 1024}' /proc/"$1"/status; }
# Tracelet's frames stored in a folder's packet files (the --out file and the stored buffers).
stored_in() {
    local n=0 f count=0
    for f in "$1/out.pkt" "$1"/home/*.PKT; do
        [ -f "$f" ] || continue
        n=$((n + $(records "$f"))) count=$((count + 1))
    done
    echo "$n $count"
}
# A settings file for tracelet-capture in folder $1: buffer KB $2, stop $3, discard $4,
# overwrite $5.
configure() {
    mkdir -p "$1/config/Orvendel" "$1/home"
    printf '[3.0]\nCapture\\BufferSize=%s\nCapture\\StopWhenFull=%s\nCapture\\DiscardWhenFull=%s\nCapture\\OverwriteWhenFull=%s\nCapture\\MaxFileSize=1000000\n' \
        "$2" "$3" "$4" "${5:-0}" >"$1/config/Orvendel/Tracelet.conf"
}
# The count after a label of the summary ("Discarded: 1,234 packets ..."), 0 without it.
labelled() { sed -n "s/^$2: \([0-9,]*\) .*/\1/p" "$1" | head -1 | tr -d ',' | grep . || echo 0; }
ten_file=
if [ -z "$filter_file" ]; then "$bin/ten_filters" "$work/ten.flt" && ten_file=$work/ten.flt; fi

line='%-5s %-8s %-8s %-5s %-8s %-7s %-6s %-6s %-4s | %-8s %-8s %-8s %-8s | %-6s %-6s %-6s %-6s\n'
# shellcheck disable=SC2059
printf "$line" bytes policy sent veth- stored lost k-drop files sum us/fr:tl tcpdump pcap \
    pc+keep tl/pc td/pc tl/kp tl/td
for size in $sizes; do
    for policy in $policies; do
        : >"$work/rows"
        for round in $(seq 0 $((repeat - 1))); do
            run=$work/$size.$policy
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
                per_record=$((16 + (size + 5) / 2 * 2 + 8))
                fit=$((buffer_kb * 1024 * 95 / 100 / per_record))
                [ "$n" -gt $((fit - warm)) ] && n=$((fit - warm))
                stop=1 discard=1 overwrite=0 ;;
            discard) stop=0 discard=1 overwrite=0 ;;
            store) stop=0 discard=0 overwrite=0 ;;
            overwrite) stop=0 discard=0 overwrite=1 ;;
            *) echo "bench-capture: unknown policy $policy" >&2; exit 1 ;;
            esac
            mode=()
            [ -n "$filter_file" ] && mode=(--filters "$filter_file" --mode 1)
            # The capturers of this policy. They take turns on CPUs 0..N-1, one round each (on a
            # virtual machine the CPUs run at different and changing speeds: the same loop
            # measured 42 to 112 ns from one CPU to the next, which a fixed placement would put
            # into every ratio); the senders take the CPUs left, N..7.
            names=(tl td pc kp)
            [ "$policy" = stop ] && [ -n "$ten_file" ] && names+=(tf)
            [ "$policy" = store ] && names+=(tw) && [ -n "$dumpcap" ] && names+=(dc)
            ncap=${#names[@]}
            senders=$ncap-7
            declare -A on=()
            for i in "${!names[@]}"; do on[${names[$i]}]=$(((i + round) % ncap)); done

            mkdir -p "$run/tl"
            configure "$run/tl" "$buffer_kb" "$stop" "$discard" "$overwrite"
            start tl "${on[tl]}" env XDG_CONFIG_HOME="$run/tl/config" TRACELET_HOME="$run/tl/home" \
                "$tracelet" --adapter "$capture_if" "${mode[@]}" --out "$run/tl/out.pkt"
            if [ -n "${on[tf]:-}" ]; then
                configure "$run/tf" "$buffer_kb" "$stop" "$discard" "$overwrite"
                start tf "${on[tf]}" env XDG_CONFIG_HOME="$run/tf/config" TRACELET_HOME="$run/tf/home" \
                    "$tracelet" --adapter "$capture_if" --filters "$ten_file" --mode 1 --out "$run/tf/out.pkt"
            fi
            start td "${on[td]}" tcpdump -i "$capture_if" -w /dev/null -s 0 -n -B $((ring_bytes / 1024))
            [ -n "${on[tw]:-}" ] &&
                start tw "${on[tw]}" tcpdump -i "$capture_if" -w "$run/tcpdump.pcap" -s 0 -n -B $((ring_bytes / 1024))
            [ -n "${on[dc]:-}" ] &&
                start dc "${on[dc]}" "$dumpcap" -i "$capture_if" -w "$run/dumpcap.pcap" -P -s 0 -q \
                    -B $((ring_bytes / 1048576))
            start pc "${on[pc]}" "$bin/pcap_ring_loop" "$capture_if" "$ring_bytes"
            start kp "${on[kp]}" "$bin/pcap_ring_loop" "$capture_if" "$ring_bytes" $((buffer_kb * 1024))
            wait_for "$run/tl.err" capturing
            [ -n "${on[tf]:-}" ] && wait_for "$run/tf.err" capturing
            wait_for "$run/td.err" "listening on"
            [ -n "${on[tw]:-}" ] && wait_for "$run/tw.err" "listening on"
            [ -n "${on[dc]:-}" ] && wait_for "$run/dc.err" "Capturing on"
            wait_for "$run/pc.err" ready
            wait_for "$run/kp.err" ready

            warm_before=$(tx_dropped)
            ip netns exec "$sender_ns" taskset -c "$senders" "$bin/frame_sender" "$sender_if" "$size" "$warm" \
                "$threads" >"$run/warm"
            sleep 1 # the capturers empty their rings
            warm_sent=$(awk '{print $2}' "$run/warm")
            warm_delivered=$((warm_sent - ($(tx_dropped) - warm_before)))

            # Only what the traffic costs: not the start-up, nor touching the buffer's or the
            # ring's pages.
            declare -A idle=() used=() rss=()
            for name in "${names[@]}"; do idle[$name]=$(cpu_seconds "${pid[$name]}"); done
            tl_pid=${pid[tl]}
            before=$(tx_dropped)
            if [ "${BENCH_PERF:-}" = stat ]; then
                perf stat -e 'syscalls:sys_enter_*poll*,syscalls:sys_enter_nanosleep,syscalls:sys_enter_futex,syscalls:sys_enter_clock_nanosleep' -p "$tl_pid" -o "$run/perf.stat" 2>/dev/null & perf_pid=$!
            elif [ -n "${BENCH_PERF:-}" ]; then
                perf record -q -g -p "$tl_pid" -o "$run/perf.data" 2>/dev/null & perf_pid=$!
            fi
            ip netns exec "$sender_ns" taskset -c "$senders" "$bin/frame_sender" "$sender_if" "$size" "$n" \
                "$threads" >"$run/sender"
            [ "${BENCH_PERF:-}" = stat ] && { sleep 0.5; kill -INT "$perf_pid"; wait "$perf_pid" || true; grep -v "^$\|^#" "$run/perf.stat" >&2; }
            [ -n "${BENCH_PERF:-}" ] && [ "${BENCH_PERF:-}" != stat ] && { sleep 0.5; kill -INT "$perf_pid"; wait "$perf_pid" || true
                perf report -i "$run/perf.data" --stdio --no-children 2>/dev/null | grep -E '^ +[0-9.]+%' | head -25 >&2 || true
                perf report -i "$run/perf.data" --stdio --no-children -S ${BENCH_PERF_SYM:-__poll} -g caller 2>/dev/null | grep -v "^$" | head -60 >&2 || true; }
            sleep 1 # the capturers empty their rings
            # Tracelet's store may still be writing: wait (bounded) until it is idle, under 10 ms
            # of CPU in half a second.
            for _ in $(seq 60); do
                a=$(cpu_seconds "$tl_pid")
                sleep 0.5
                awk -v a="$a" -v b="$(cpu_seconds "$tl_pid")" 'BEGIN{exit !(b - a < 0.01)}' && break
            done
            for name in "${names[@]}"; do
                used[$name]=$(minus "$(cpu_seconds "${pid[$name]}")" "${idle[$name]}")
                rss[$name]=$(peak_rss "${pid[$name]}")
            done
            for name in "${names[@]}"; do kill -INT "${pid[$name]}"; done
            for name in "${names[@]}"; do wait "${pid[$name]}" || true; done
            pids=()
            after=$(tx_dropped)

            sent=$(awk '{print $2}' "$run/sender")
            veth_drop=$((after - before))
            delivered=$((sent - veth_drop))
            all=$((warm_delivered + delivered))
            # Every frame stored or counted, for each Tracelet of the run.
            check() { # folder output
                local stored files lost kdrop given_up
                read -r stored files <<<"$(stored_in "$1")"
                lost=$(counted "$2" "lost while the buffer was full")
                kdrop=$(counted "$2" "dropped by the kernel")
                # Counted by Tracelet beside the files: full buffers not stored (a failed store,
                # the size limit), and those the user's policy gives up: discarded buffers and
                # the oldest packets an overwriting buffer dropped.
                given_up=$(($(labelled "$2" "Not stored") + $(labelled "$2" Discarded) + $(labelled "$2" Overwritten)))
                sum=no
                [ $((stored + given_up + lost + kdrop)) -eq "$all" ] && sum=yes
                echo "$stored $files $lost $kdrop $sum"
            }
            read -r stored files lost kdrop sum <<<"$(check "$run/tl" "$run/tl.out")"
            # The frames of the measured pass (after the warm-up's).
            td_captured=$(($(awk '/packets captured/{print $1}' "$run/td.err") - warm_delivered))
            pc_captured=$(($(awk '{print $2}' "$run/pc.out") - warm_delivered))
            kp_captured=$(($(awk '{print $2}' "$run/kp.out") - warm_delivered))
            # Per frame each program handled: what the kernel dropped cost it nothing.
            tl_us=$(per_frame "${used[tl]}" $((delivered - kdrop)))
            td_us=$(per_frame "${used[td]}" "$td_captured")
            pc_us=$(per_frame "${used[pc]}" "$pc_captured")
            kp_us=$(per_frame "${used[kp]}" "$kp_captured")
            # shellcheck disable=SC2059
            printf "$line" "$size" "$policy" $((warm_sent + sent)) $((warm_sent - warm_delivered + veth_drop)) "$stored" "$lost" "$kdrop" "$files" \
                "$sum" "$tl_us" "$td_us" "$pc_us" "$kp_us" "$(ratio "$tl_us" "$pc_us")" \
                "$(ratio "$td_us" "$pc_us")" "$(ratio "$tl_us" "$kp_us")" "$(ratio "$tl_us" "$td_us")" | tee -a "$work/rows"
            echo "      warm-up: $(cat "$run/warm"); sender: $(cat "$run/sender") on CPUs $senders"
            echo "      tracelet: peak RSS ${rss[tl]} MiB (buffer $(mib "$buffer_kb") MiB); $(tr '\n' ' ' <"$run/tl.out")"
            echo "      tcpdump -w /dev/null: $td_captured captured, $(awk '/dropped by kernel/{print $1}' "$run/td.err") dropped, peak RSS ${rss[td]} MiB; pcap loop: $(cat "$run/pc.out"), ${rss[pc]} MiB; keeping loop: $(cat "$run/kp.out"), ${rss[kp]} MiB"
            [ "$sum" = yes ] || echo "      SUM CHECK FAILED: sent $all, stored $stored + lost $lost + kernel drops $kdrop" >&2
            echo "rss_$policy $size ${rss[tl]} $(mib "$buffer_kb")" >>"$summary"
            echo "sum $size $sum" >>"$summary"
            if [ "$policy" = stop ] && [ -z "$filter_file" ]; then
                echo "tl/td $size $(ratio "$tl_us" "$td_us")" >>"$summary"
                echo "tl/kp $size $(ratio "$tl_us" "$kp_us")" >>"$summary"
            fi
            if [ -n "${on[tf]:-}" ]; then
                read -r tf_stored tf_files tf_lost tf_kdrop tf_sum <<<"$(check "$run/tf" "$run/tf.out")"
                tf_us=$(per_frame "${used[tf]}" $((delivered - tf_kdrop)))
                echo "      ten filters: $tf_us us a frame, $(ratio "$tf_us" "$tl_us")x mode 0; $tf_stored stored in $tf_files files, $tf_lost lost, $tf_kdrop dropped by the kernel, sum check $tf_sum, peak RSS ${rss[tf]} MiB"
                [ "$tf_sum" = yes ] || echo "      SUM CHECK FAILED (ten filters)" >&2
                echo "tf/tl $size $(ratio "$tf_us" "$tl_us")" >>"$summary"
                echo "sum $size $tf_sum" >>"$summary"
            fi
            if [ "$policy" = store ]; then
                echo "lost_tl $size $lost" >>"$summary"
                drop_pct() { awk -v d="$1" -v a="$all" 'BEGIN{printf "%.1f", a ? d * 100 / a : 0}'; }
                tw_drop=$(awk '/dropped by kernel/{print $1}' "$run/tw.err")
                echo "      tcpdump -w file: $(awk '/packets captured/{print $1}' "$run/tw.err") captured, $tw_drop dropped ($(drop_pct "$tw_drop") %), peak RSS ${rss[tw]} MiB; Tracelet dropped $(drop_pct "$kdrop") %"
                echo "drop_tl $size $(drop_pct "$kdrop")" >>"$summary"
                echo "drop_tw $size $(drop_pct "$tw_drop")" >>"$summary"
                # Tracelet's drops over tcpdump's, run by run (the same frames, the same disk).
                echo "drop_vs_tw $size $(minus "$(drop_pct "$kdrop")" "$(drop_pct "$tw_drop")")" >>"$summary"
                if [ -n "${on[dc]:-}" ]; then
                    # "Packets received/dropped on interface 'x': R/D (pcap:D/dumpcap:0/...)"
                    dc_drop=$(sed -n 's/.*received\/dropped on interface.*: [0-9]*\/\([0-9]*\).*/\1/p' "$run/dc.err" | head -1)
                    dc_drop=${dc_drop:-0}
                    echo "      dumpcap -w file: $(grep -i 'received/dropped' "$run/dc.err" | head -1), ($(drop_pct "$dc_drop") %), peak RSS ${rss[dc]} MiB"
                    echo "drop_dc $size $(drop_pct "$dc_drop")" >>"$summary"
                fi
            fi
            rm -rf "$run"
        done
        if [ "$repeat" -gt 1 ]; then
            # The median of every CPU figure over the runs, and the median of each ratio taken
            # run by run: the capturers share each run's load, so a run's ratio is steadier
            # than a ratio of medians taken from different runs.
            awk -v size="$size" -v policy="$policy" -v fmt="$line" '
                function median(col,   n, i, j, t, v) {
                    n = 0; for (i = 1; i <= rows; i++) v[++n] = cell[i, col]
                    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
                    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
                { rows++; split($0, f, "|"); split(f[2], c, " "); split(f[3], r, " ")
                  for (k = 1; k <= 4; k++) cell[rows, k] = c[k]
                  for (k = 1; k <= 4; k++) cell[rows, 4 + k] = r[k] }
                END { printf fmt, size, policy, "median", "", "", "", "", rows " runs", "",
                          sprintf("%.4f", median(1)), sprintf("%.4f", median(2)), sprintf("%.4f", median(3)),
                          sprintf("%.4f", median(4)), sprintf("%.2f", median(5)), sprintf("%.2f", median(6)),
                          sprintf("%.2f", median(7)), sprintf("%.2f", median(8)) }' "$work/rows"
        fi
    done
done

# Replay to disk: a pcap of 1,514-byte frames in the page cache, stored by Tracelet ("store",
# 100 MB buffer) and copied by tcpdump -r -w, each followed by sync; wall time, the order
# alternating from round to round.
replay_frames=${REPLAY_FRAMES:-1000000}
if [ "$replay_frames" -gt 0 ]; then
    big=$work/big.pcap
    python3 - "$big" "$replay_frames" <<'PY'
import struct, sys
frame = bytes.fromhex("020000000002" "020000000001" "88b5") + bytes(range(256)) * 5 + bytes(1514 - 14 - 1280)
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    for i in range(int(sys.argv[2])):
        out.write(struct.pack("<IIII", 1000 + i // 100000, (i % 100000) * 10, 1514, 1514) + frame)
PY
    cat "$big" >/dev/null
    for round in $(seq 0 $((repeat - 1))); do
        rp=$work/replay
        configure "$rp" 100000 0 0
        timed() { local t0; sync; t0=$(date +%s.%N); "$@"; sync; awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN{printf "%.3f", b - a}'; }
        tracelet_replay() {
            XDG_CONFIG_HOME="$rp/config" TRACELET_HOME="$rp/home" "$tracelet" --replay "$big" --replay-speed max \
                --out "$rp/out.pkt" >"$rp/tl.out" 2>"$rp/tl.err"
        }
        tcpdump_replay() { tcpdump -r "$big" -w "$rp/y.pcap" 2>/dev/null; }
        if [ $((round % 2)) -eq 0 ]; then
            tl_s=$(timed tracelet_replay); td_s=$(timed tcpdump_replay)
        else
            td_s=$(timed tcpdump_replay); tl_s=$(timed tracelet_replay)
        fi
        read -r stored files <<<"$(stored_in "$rp")"
        sum=no
        [ "$stored" -eq "$replay_frames" ] && sum=yes
        echo "replay to disk of $replay_frames frames ($(du -m "$big" | cut -f1) MB): Tracelet $tl_s s ($stored frames in $files files, all: $sum), tcpdump -r -w $td_s s: $(ratio "$tl_s" "$td_s")x"
        echo "replay 1514 $(ratio "$tl_s" "$td_s")" >>"$summary"
        echo "sum 1514 $sum" >>"$summary"
        rm -rf "$rp"
    done
fi

# The closing table: each ratio's median over the runs and its range, beside its goal.
echo
echo "Ratios (median of the runs, [lowest-highest]):"
awk '
    function stats(key, size,   n, i, j, t, v, m) {
        n = count[key, size]; if (!n) return "-"
        for (i = 1; i <= n; i++) v[i] = val[key, size, i]
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        med[key, size] = m
        return sprintf("%.2f [%.2f-%.2f]", m, v[1], v[n]) }
    function met(key, size, goal) { return goal != "-" && (key, size) in med ? (med[key, size] <= goal + 0 ? "met" : "NOT met") : "" }
    function row(label, key, g60, g590, g1514,   a, b, c) {
        a = stats(key, 60); b = stats(key, 590); c = stats(key, 1514)
        if (a b c == "---") return
        printf "%-44s %-18s %-18s %-18s", label, a, b, c
        if (g60 g590 g1514 != "---") printf " goal %s/%s/%s: %s %s %s", g60, g590, g1514,
            met(key, 60, g60), met(key, 590, g590), met(key, 1514, g1514)
        printf "\n" }
    $1 == "sum" { sums++; if ($3 != "yes") bad++; next }
    $1 ~ /^rss_/ { p = substr($1, 5); rss[p] = rss[p] > $3 ? rss[p] : $3; buf[p] = $4; next }
    { count[$1, $2]++; val[$1, $2, count[$1, $2]] = $3 }
    END {
        printf "%-44s %-18s %-18s %-18s\n", "", "60 B", "590 B", "1,514 B"
        row("Tracelet / tcpdump -w /dev/null (stop)", "tl/td", 1.2, 1.3, 1.3)
        row("Tracelet / keeping loop (stop)", "tl/kp", 1.5, 1.25, 1.25)
        row("ten filters / mode 0 (stop)", "tf/tl", 1.1, 1.1, 1.1)
        row("store: Tracelet kernel drops %", "drop_tl", "-", "-", "-")
        row("store: tcpdump -w file kernel drops %", "drop_tw", "-", "-", "-")
        row("store: dumpcap -w file kernel drops %", "drop_dc", "-", "-", "-")
        row("store: Tracelet - tcpdump -w file drops, points", "drop_vs_tw", "-", "-", 0)
        row("store: Tracelet lost while full", "lost_tl", 0, 0, 0)
        row("replay to disk / tcpdump -r -w (+ sync)", "replay", "-", "-", 1.5)
        n = split("stop discard store overwrite", order, " ")
        for (i = 1; i <= n; i++) {
            p = order[i]
            if (!(p in rss)) continue
            limit = (p == "store" ? 2 : 1) * buf[p] + 64
            printf "peak RSS in %-9s %5d MiB for a %.1f MiB buffer (goal <= %.1f MiB): %s\n", p, rss[p], buf[p], limit,
                rss[p] <= limit ? "met" : "NOT met" }
        printf "sum check (sent = stored + counted losses + kernel drops; replay: all in the files): %d of %d held\n", sums - bad, sums
    }' "$summary"
