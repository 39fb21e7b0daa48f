#!/bin/sh
# Runs the built tessalo.exe once under the emulator command (the rest of the arguments): it must
# write exactly "hi" and end with status 0, so that a program that crashes after its output fails
# here too. When it does not, says why the Windows tests cannot run on this machine, so that they
# fail with a reason rather than one by one. First, so that every test after it sees a crash as
# one, it turns off the prefix's crash debugger (no_crash_debugger.sh).
set -u
exe=$1
shift
loader=
for word in "$@"; do
    loader=$word
done
if [ -e "$loader" ] && ! sh "$(dirname "$0")/no_crash_debugger.sh" "$@"; then
    exit 1
fi
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" "$exe" hi >"$out" 2>"$err" </dev/null
status=$?
if [ "$status" -eq 0 ] && printf hi | cmp -s - "$out"; then
    echo "$loader runs $(basename "$exe")"
    exit 0
fi
if [ ! -e "$loader" ]; then
    echo "no Wine loader at $loader: apt-get install wine64, and for 32-bit programs" \
        "dpkg --add-architecture i386 && apt-get update && apt-get install wine32:i386"
elif ! "$loader" --version >/dev/null 2>&1; then
    echo "this machine cannot start $loader, so it cannot run these programs; the 32-bit" \
        "loader needs a kernel that runs 32-bit x86 code (IA32 emulation), or qemu-user" \
        "registered for it (bash .ci/x86-emulation, as root)"
elif grep -q kernel32 "$err"; then
    echo "the Wine prefix ${WINEPREFIX:-~/.wine} was created before this Wine architecture was" \
        "installed: remove it and create it again (wine wineboot --init)"
else
    # A page fault ends the program with status 5 (the crash debugger off).
    echo "$(basename "$exe") hi under $loader ended with status $status (0 and hi wanted)," \
        "having written:"
    od -An -c "$out"
    cat "$err"
fi
exit 1
