#!/bin/sh
# Runs a GoogleTest program (the first argument) whole, under the emulator command (the rest, if
# any), shows its report, and passes only when the program ended with status 0 and its report
# closes with every case that ran passed. A program that died has no closing report, whatever
# status it leaves: under Wine, a prefix whose crash debugger is on leaves 0 or 5 at random. Where
# every case passed but some were skipped, exit status 77, which CTest shows as skipped: a case
# that could not run here is never counted as passed.
set -u
exe=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# To a file: the daemons that Wine may start keep inherited pipes open. The flags make the
# report's lines plain, whatever GTEST_ variables the environment holds.
"$@" "$exe" --gtest_color=no --gtest_brief=0 --gtest_repeat=1 </dev/null >"$out" 2>&1
status=$?
tr -d '\r' <"$out"
count() {
    # The number after the marker of the last line that starts with it, or nothing.
    tr -d '\r' <"$out" | grep "^\[$1\] [0-9]* test" | tail -n 1 | sed 's/^[^]]*\] \([0-9]*\).*/\1/'
}
ran=$(count '==========')
passed=$(count '  PASSED  ')
skipped=$(count '  SKIPPED ')
failed=$(count '  FAILED  ')
if [ "$status" -ne 0 ]; then
    echo "$(basename "$exe") ended with status $status"
    exit 1
fi
if [ -z "$ran" ] || [ -z "$passed" ]; then
    echo "$(basename "$exe") ended without its closing report: it did not run to its end"
    exit 1
fi
if [ -n "$failed" ] || [ "$ran" -eq 0 ] || [ "$((passed + ${skipped:-0}))" -ne "$ran" ]; then
    echo "$(basename "$exe") ran $ran cases: $passed passed, ${skipped:-0} skipped," \
        "${failed:-0} failed"
    exit 1
fi
[ "${skipped:-0}" -eq 0 ] || exit 77
exit 0
