#!/bin/sh
# What the README promises of a reader that goes away and of the file-size limit, as a shell sees
# it: SIGPIPE (status 141) and SIGXFSZ (153) end the run with no error line; with the signal
# ignored, as a parent may hand it down across exec, the write fails instead: the error line,
# status 1, and every byte before the failure kept.
#
#   signals_check.sh PROGRAM [EMULATOR...]
#
# Nothing waits on a clock: the reader takes 70,000 bytes and leaves while the program still has
# far more to write than a pipe holds, and the file's limit is met by the program's own writes.
# Each run sets the disposition it tests (env --default-signal or --ignore-signal), whatever the
# caller's. The error lines are the C library's texts: the program never sets a locale, so they
# are the same in every one.
set -eu
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Eight arguments of 100,000 letters each, a to h: far more than a pipe holds, and the bytes of the
# message they make are known without the program.
letters() { head -c 100000 /dev/zero | tr '\0' "$1"; }
a=$(letters a) b=$(letters b) c=$(letters c) d=$(letters d)
e=$(letters e) f=$(letters f) g=$(letters g) h=$(letters h)
printf '%s %s %s %s %s %s %s %s' "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h" >message

failed=0
# check WHAT STATUS ERROR-LINE BYTES-KEPT FILE: the run's status, its standard error ("" for
# none) and that FILE holds the message's first BYTES-KEPT bytes.
check() {
    status=$(cat status)
    problem=
    if [ "$status" -ne "$2" ]; then
        problem="exit status $status, not $2"
    elif [ "$(cat err)" != "$3" ]; then
        problem="standard error is not \"$3\""
    elif ! head -c "$4" message | cmp -s - "$5"; then
        problem="not the message's first $4 bytes, but $(wc -c <"$5")"
    fi
    if [ -n "$problem" ]; then
        failed=$((failed + 1))
        printf 'FAILED: %s: %s\n' "$1" "$problem"
        [ ! -s err ] || sed 's/^/  standard error: /' err
    fi
}

# A reader that goes away.
for disposition in --default-signal=PIPE --ignore-signal=PIPE; do
    {
        status=0
        env "$disposition" "$@" "$program" "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h" 2>err ||
            status=$?
        echo $status >status
    } | head -c 70000 >received
    case $disposition in
    --default*) check "a reader that goes away" 141 "" 70000 received ;;
    *) check "the same, SIGPIPE ignored" 1 "tessalo: write error: Broken pipe" 70000 received ;;
    esac
done

# Output beyond the file-size limit: 200 blocks of 512 bytes.
for disposition in --default-signal=XFSZ --ignore-signal=XFSZ; do
    status=0
    (
        ulimit -f 200
        exec env "$disposition" "$@" "$program" "$a" "$b" "$c" "$d" "$e" "$f" "$g" "$h" \
            >written 2>err
    ) || status=$?
    echo $status >status
    case $disposition in
    --default*) check "output beyond ulimit -f" 153 "" 102400 written ;;
    *) check "the same, SIGXFSZ ignored" 1 "tessalo: write error: File too large" 102400 written ;;
    esac
done

[ $failed -eq 0 ]
