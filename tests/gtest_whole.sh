#!/bin/sh
# A GoogleTest program run once, whole, its report passed on; the command line follows (an
# emulator's words first in a cross build). Where every case that ran passed but some could not
# run here, exit status 77, which CTest shows as skipped: a skipped case is never counted as
# passed. Otherwise the program's own status: a failure, a crash or a signal fails the test.
set -u
report=$(mktemp) || exit 1
trap 'rm -f "$report"' EXIT
status=0
"$@" >"$report" 2>&1 || status=$?
cat "$report"
if [ "$status" -eq 0 ] && grep -Eq '^\[  SKIPPED \] [0-9]+ tests?, listed below' "$report"; then
    exit 77
fi
exit "$status"
