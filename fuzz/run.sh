#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time (default 60 s) on a copy of its seed
# corpus, all of them side by side; any finding fails the run and keeps the folder that holds the
# input it found.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

fuzz() {
    local target=$1 seconds=$2 work
    work=$(mktemp -d)
    cp fuzz/corpus/"$target"/* "$work"/
    # Each target's report printed whole when it ends, so that the reports of two never mix.
    if ./build/fuzz/fuzz/"${target}"_fuzz -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/" "$work" >"$work.log" 2>&1; then
        { echo "fuzzed ${target}_fuzz for ${seconds} s"; tail -n 12 "$work.log"; } | cat
        rm -rf "$work" "$work.log"
    else
        { tail -n 40 "$work.log"; echo "${target}_fuzz failed: its inputs and findings in $work"; } >&2
        return 1
    fi
}
export -f fuzz
targets=(argv raw scan)
printf '%s\n' "${targets[@]}" | xargs -P "${#targets[@]}" -I '{}' bash -c 'fuzz "$1" "$2"' _ '{}' "$seconds"
