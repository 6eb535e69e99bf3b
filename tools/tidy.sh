#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy: every finding is an error) over every source file of src/ in the
# compile database of a build folder, several files at once: tools/tidy.sh [build-folder].
# Builds the folder first: the windows' sources need the files the build generates.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
jobs=${JOBS:-$(nproc)}
tidy=""
for candidate in clang-tidy-14 clang-tidy; do
    if command -v "$candidate" >/dev/null; then
        tidy=$candidate
        break
    fi
done
[ -n "$tidy" ] || { echo "tidy: clang-tidy is missing (tools/setup.sh installs it)" >&2; exit 2; }

tools/build.sh "$dir" >/dev/null
src="$PWD/src/"
mapfile -t files < <(python3 - "$dir/compile_commands.json" "$src" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
names = sorted({e["file"] for e in entries if e["file"].startswith(sys.argv[2])})
print("\n".join(names))
PY
)
echo "tidy: ${#files[@]} files of src/ with $tidy, $jobs at a time"
# One process per file, its output gathered so that findings of two files never interleave.
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -I{} sh -c \
    'out=$("$0" --quiet -p "$1" "$2" 2>&1) || { printf "%s\n" "$out"; exit 1; }' "$tidy" "$dir" {}; then
    echo "tidy: findings above" >&2
    exit 1
fi
echo "tidy: clean"
