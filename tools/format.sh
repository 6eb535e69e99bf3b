#!/usr/bin/env bash
# Formats the C++ sources of the tree with clang-format 14 and .clang-format.
#   tools/format.sh            formats every file in place
#   tools/format.sh --check    lists the files that differ from the format and exits 1 if any do
#   tools/format.sh [--check] FILE...   the same for the named files only
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi

# Another version of clang-format lays some constructs out differently: use 14 only.
formatter=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q "version 14\."; then
        formatter=$candidate
        break
    fi
done
if [ -z "$formatter" ]; then
    echo "format: clang-format 14 is missing (tools/setup.sh installs it)" >&2
    exit 2
fi

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:build*')
fi

status=0
for file in "${files[@]}"; do
    if [ $check -eq 1 ]; then
        if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
            echo "$file"
            status=1
        fi
    else
        "$formatter" --style=file -i "$file"
    fi
done
exit $status
