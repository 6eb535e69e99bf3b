#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/), replays every target's kept inputs, then
# fuzzes each for a short bounded time from them: tools/fuzz.sh [target...]
#   FUZZ_SECONDS   seconds of fuzzing per target (5 by default; 0 only replays the inputs)
#   FUZZ_SEED      libFuzzer's seed (1 by default)
# A crash, leak, hang or sanitizer finding fails the run; the input is left under
# build-fuzz/crashes/ to be kept as a named regression input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-5}
CC=clang CXX=clang++ tools/build.sh build-fuzz -DTRACELET_FUZZ=ON -DTRACELET_BENCH=OFF \
    -DTRACELET_WINDOWS=OFF -DBUILD_TESTING=OFF

# Each target's kept inputs: the inputs a fuzzer once found (tests/<subsystem>/regressions/,
# also read by the normal tests) and hand-made seeds, well-formed and damaged (the filter files
# in tests/filters/damaged/, the others' written by fuzz/make_seeds.sh into fuzz/seeds/<target>/).
declare -A inputs=(
    [filter_file_fuzz]="tests/filters/regressions tests/filters/damaged"
    [filter_program_fuzz]="tests/filters/program_regressions fuzz/seeds/filter_program_fuzz"
    [packet_file_fuzz]="tests/storage/regressions fuzz/seeds/packet_file_fuzz"
    [settings_file_fuzz]="tests/app/regressions fuzz/seeds/settings_file_fuzz"
    [specifier_text_fuzz]="tests/protocols/regressions fuzz/seeds/specifier_text_fuzz"
)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for program in build-fuzz/fuzz/*_fuzz; do
        targets+=("$(basename "$program")")
    done
fi
mkdir -p build-fuzz/crashes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
for target in "${targets[@]}"; do
    program=build-fuzz/fuzz/$target
    [ -x "$program" ] || { echo "fuzz: $program is not built" >&2; exit 1; }
    [[ -v inputs[$target] ]] || { echo "fuzz: no input folders named for $target in tools/fuzz.sh" >&2; exit 1; }
    dirs=()
    for dir in ${inputs[$target]}; do
        [ -d "$dir" ] && dirs+=("$dir")
    done
    kept=$(find "${dirs[@]}" /dev/null -maxdepth 1 -type f 2>/dev/null | wc -l)
    # A target without kept inputs would only start from nothing: its seeds have gone missing.
    [ "$kept" -gt 0 ] || { echo "fuzz: no kept inputs for $target" >&2; exit 1; }
    echo "== $target: $kept kept inputs, then ${seconds}s of fuzzing"
    # A fixed seed (FUZZ_SEED) so that a CI run tries the same inputs first every time: a finding
    # is there again on the next run, not by the luck of one.
    options=(-artifact_prefix=build-fuzz/crashes/"$target"- -timeout=10 -rss_limit_mb=2048
        -print_final_stats=1 -seed="${FUZZ_SEED:-1}")
    # Every kept input, run once each (so a finding names its file).
    find "${dirs[@]}" -maxdepth 1 -type f -print0 | sort -z >"$work/kept"
    xargs -0 -a "$work/kept" "$program" "${options[@]}" 2>"$work/replay.log" ||
        { cat "$work/replay.log" >&2; exit 1; }
    ran=$(grep -c '^Running: ' "$work/replay.log" || true)
    if [ "$ran" -ne "$kept" ]; then
        cat "$work/replay.log" >&2
        echo "fuzz: $target ran $ran of $kept kept inputs" >&2
        exit 1
    fi
    if [ "$seconds" -gt 0 ]; then
        # New inputs go to a scratch corpus; the kept folders are only read.
        mkdir -p "$work/$target"
        "$program" "${options[@]}" -max_total_time="$seconds" "$work/$target" "${dirs[@]}" \
            2>"$work/fuzz.log" || { cat "$work/fuzz.log" >&2; exit 1; }
        grep -E '^stat::number_of_executed_units' "$work/fuzz.log" | sed 's/^/    /' || true
    fi
done
echo "fuzz: ${#targets[@]} targets clean"
