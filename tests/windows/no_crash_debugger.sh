#!/bin/sh
# Makes a crash in the Wine prefix of the tests end the crashed program at once, its status the
# exception's code (a page fault: 0xC0000005, which the Wine loader passes on as 5). The arguments
# are the command that starts a Windows program, the Wine loader its last word. A prefix as
# `wineboot --init` makes it has AeDebug start `winedbg --auto` instead, which prints its dump on
# standard output and leaves a status of 0 or 5 at random, so a test could pass a crash; and under
# an emulated 32-bit loader it may never end.
#
# Wine 8 starts that debugger whatever Auto says when the Debugger value is absent, and with Auto 0
# it first asks in a message box (for a program that has user32 loaded), which nobody answers
# here. So Auto is 1 and Debugger empty: the start fails at once, and the program ends with the
# code. Both registry views, for 64- and 32-bit programs. Once per test run: a Wine start costs
# seconds.
set -u
loader=
for word in "$@"; do
    loader=$word
done
if [ ! -x "$loader" ]; then
    echo "no Wine loader at $loader"
    exit 77
fi
# The 64-bit loader where there is one: it writes both views, and the 32-bit one may be emulated,
# at minutes a start.
wine64=$(dirname "$loader")/wine64
if [ -x "$wine64" ]; then
    loader=$wine64
fi
file=$(mktemp)
trap 'rm -f "$file"' EXIT
printf 'REGEDIT4\r\n\r\n[%s]\r\n"Auto"="1"\r\n"Debugger"=""\r\n' \
    'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' >"$file"
status=0
for view in 64 32; do
    env -u LD_PRELOAD WINEDEBUG=-all "$loader" reg import "Z:$file" /reg:$view \
        </dev/null >/dev/null 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "could not turn off Wine's crash debugger in the prefix ${WINEPREFIX:-~/.wine}:" \
            "reg import /reg:$view under $loader ended with status $status"
        exit 1
    fi
done
echo "a crash in the prefix ${WINEPREFIX:-~/.wine} ends the program with the exception's code"
exit 0
