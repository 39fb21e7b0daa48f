#!/bin/sh
# Reads back from a built tessalo.exe what Windows reads before it runs the program, with
# MinGW-w64's objdump and windres, so on any machine: the DLL characteristics of its PE header and
# its application manifest. CTest runs it on each Windows build, tests/zip_check.sh on the exe a
# zip ships.
#
#   pe_marks_check.sh tessalo.exe OBJDUMP WINDRES
set -eu
exe=$1
objdump=$2
windres=$3
manifest=$(cd "$(dirname "$0")/../../src/platform/windows" && pwd)/tessalo.exe.manifest
fail() {
    echo "$(basename "$exe"): $*" >&2
    exit 1
}

header=$("$objdump" -p "$exe")
field() { echo "$header" | sed -n "s/^$1[[:space:]]*\([0-9a-f]*\).*/\1/p"; }
characteristics=$(field DllCharacteristics)
test -n "$characteristics" || fail "objdump shows no DllCharacteristics"
has() { test $((0x$characteristics & $1)) -ne 0; }
mark() { has "$1" || fail "not marked $2 (DllCharacteristics $characteristics)"; }
mark 0x0040 "relocatable (DYNAMIC_BASE)"
mark 0x0100 "compatible with non-executable data (NX_COMPAT)"
mark 0x8000 "terminal-server aware (TERMINAL_SERVER_AWARE)"
case $(field Magic) in
    020b) # PE32+: x86_64
        mark 0x0020 "for a 64-bit address space layout (HIGH_ENTROPY_VA)"
        # Unwinding on x86_64 calls handlers in the exe itself, which its .pdata names.
        if has 0x0400; then
            fail "marked NO_SEH, yet its unwinding calls its own handlers"
        fi
        ;;
    010b) # PE32: i686
        mark 0x0400 "as having no SEH handler (NO_SEH)"
        # True while no code of it puts a handler on the chain whose head is at %fs:0.
        if "$objdump" -d "$exe" | grep -Eq '%fs:0x0([^0-9a-fx]|$)'; then
            fail "marked NO_SEH, yet its code uses the SEH chain at %fs:0"
        fi
        ;;
    *) fail "neither PE32 nor PE32+" ;;
esac
echo "tessalo.exe: DllCharacteristics $characteristics:" $(echo "$header" |
    sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' | sed -e 1d -e '$d')

# The manifest is resource 1 of type 24 (RT_MANIFEST); windres decompiles it as one string a line,
# each line's quotes doubled and its line feed as \n.
shipped=$("$windres" --input-format=coff --output-format=rc -i "$exe" |
    sed -n '/^1 24 /,/^END$/p' | sed -e '1,2d' -e '$d' -e 's/^  "//' -e 's/\\n"$//' -e 's/""/"/g')
test -n "$shipped" || fail "has no manifest (resource 1 of type RT_MANIFEST)"
test "$shipped" = "$(cat "$manifest")" || fail "its manifest is not $manifest"
manifested() { echo "$shipped" | grep -q "$1" || fail "its manifest has no $2"; }
manifested '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
    'requestedExecutionLevel asInvoker without uiAccess'
manifested '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>' 'Windows 7'
manifested '<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>' 'Windows 8'
manifested '<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>' 'Windows 8.1'
manifested '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' 'Windows 10 and 11'
echo "tessalo.exe: manifest asInvoker, no uiAccess, Windows 7, 8, 8.1, 10 and 11"
