#!/bin/sh
# Runs the built tessalo.exe once under the emulator command (the rest of the arguments) and, when
# that fails, says why the Windows tests cannot run on this machine, so that they fail with a
# reason rather than one by one. First, so that every test after it sees a crash as one, it turns
# off the prefix's crash debugger (no_crash_debugger.sh).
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
if [ "$(cat "$out")" = hi ]; then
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
    echo "$(basename "$exe") did not run under $loader:"
    cat "$err"
fi
exit 1
