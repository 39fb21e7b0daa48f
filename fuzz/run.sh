#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time (default 60 s) on a copy of its seed
# corpus; any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in argv raw scan; do
    work=$(mktemp -d)
    cp fuzz/corpus/$target/* "$work"/
    echo "fuzzing ${target}_fuzz for ${seconds} s"
    ./build/fuzz/fuzz/${target}_fuzz -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/" "$work" 2>&1 | tail -n 12
    rm -rf "$work"
done
