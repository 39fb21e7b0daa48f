#!/bin/sh
# Runs cases of runner_probe.exe (the first argument) through gtest_run.sh under the emulator
# command (the rest) and holds each verdict: a skipped case makes a skip (77), also in the x86
# build where Wine may run through qemu-user; a crash is a failure (1), even after a skip and
# whatever status Wine leaves.
set -u
probe=$1
shift
runner="$(dirname "$0")/../gtest_run.sh"
bad=0
while read -r cases expected; do
    GTEST_FILTER=$cases sh "$runner" "$probe" "$@" </dev/null
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAILED: $cases came to status $status under gtest_run.sh, not $expected"
        bad=1
    fi
done <<'TABLE'
RunnerProbe.Skips:RunnerProbe.Passes 77
RunnerProbe.Skips:RunnerProbe.Crashes 1
TABLE
exit "$bad"
