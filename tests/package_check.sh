#!/bin/sh
# Checks a Debian package (argument 1) as a distributor does: lintian with every tag it knows,
# pedantic and informational ones included, and one override; the licence and the changelog in
# Debian's places; a stripped, hardened binary for the package's architecture that links the C
# library dynamically and stays small; then unpacks the package into a temporary folder and runs
# the packaged program, through qemu-user when it is built for another architecture than this
# machine's (amd64 and arm64 are known).
set -eu
deb=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
max_binary_bytes=$((100 * 1024))
# The compiler puts the landing pads of -fcf-protection (x86) and -mbranch-protection (arm64,
# BTI) into the code, but the linker can mark the binary as protected only if every object says
# so, and this system's C start files (Scrt1.o, crti.o, crtn.o: ld -z cet-report=warning names
# them on x86) do not. Nothing of the program's can mend that, so the mark alone is not asked for.
hardening_exceptions=--nocfprotection

field() { dpkg-deb --field "$deb" "$1"; }
fail() {
    echo "$(basename "$deb"): $*" >&2
    exit 1
}
test "$(field Package)" = tessalo
test "$(field Section)" = utils
test -n "$(field Maintainer)"
test -n "$(field Description)"
# dpkg-shlibdeps found the C library: the binary is linked with it dynamically.
field Depends | grep -q '^libc6 (>= ' || fail "no dependency on libc6: is tessalo linked statically?"
echo "$(basename "$deb"): $(field Version) $(field Architecture), depends on $(field Depends)"

# What the architecture's programs are: their ELF machine, the C library's loader, and how this
# machine runs them.
architecture=$(field Architecture)
case "$architecture" in
    amd64)
        machine='Advanced Micro Devices X86-64'
        loader=/lib64/ld-linux-x86-64.so.2
        qemu=qemu-x86_64-static
        ;;
    arm64)
        machine=AArch64
        loader=/lib/ld-linux-aarch64.so.1
        qemu=qemu-aarch64-static
        ;;
    *) fail "no checks for architecture $architecture" ;;
esac
run=
if [ "$architecture" != "$(dpkg --print-architecture)" ]; then
    # qemu-user runs the program with the loader and C library of the package's architecture from
    # this system (dpkg --add-architecture; apt-get install libc6:$architecture).
    run=$qemu
    command -v "$qemu" >/dev/null ||
        fail "$qemu is needed to run it here: apt-get install qemu-user-static"
    test -e "$loader" || fail "no $loader to run it here: apt-get install libc6:$architecture"
fi

command -v lintian >/dev/null || fail "lintian is needed: apt-get install lintian"
# Its complaints about running as root go to standard error; its tags to standard output.
tags=$(lintian --pedantic --display-info --display-experimental "$deb" 2>/dev/null) ||
    fail "lintian failed: $tags"
test -z "$tags" || fail "lintian: $tags"
echo "lintian (pedantic, info, experimental): no tag"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/tessalo
# One override, of a tag that nothing in the program can clear (see the file's comment).
overrides=$root/usr/share/lintian/overrides/tessalo
test "$(find "$root/usr/share/lintian" -type f)" = "$overrides" || fail "lintian files beside $overrides"
test "$(grep -v -e '^#' -e '^$' "$overrides")" = "tessalo: hardening-no-fortify-functions [usr/bin/tessalo]" ||
    fail "lintian overrides beyond the one for poll(): $(cat "$overrides")"
cmp "$doc/copyright" "$source/debian/copyright"
# The copyright file's licence, its last paragraph, is LICENSE's text line for line; the holders
# stand in its Files paragraph.
text=$(($(grep -n '^License: Expat$' "$doc/copyright" | tail -n 1 | cut -d: -f1) + 1))
tail -n +"$text" "$doc/copyright" | sed -e 's/^ //' -e 's/^\.$//' >"$root/licence"
sed -e '1,4d' "$source/LICENSE" | cmp - "$root/licence"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$doc/copyright"
# The changelog's newest entry is this version.
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^tessalo ($(field Version)) "
gzip -t "$root/usr/share/man/man1/tessalo.1.gz"

binary=$root/usr/bin/tessalo
readelf -h "$binary" | grep -q "Machine: *$machine\$" ||
    fail "usr/bin/tessalo is not built for $architecture: $(readelf -h "$binary" | grep Machine:)"
readelf -l "$binary" | grep -qF "[Requesting program interpreter: $loader]" ||
    fail "usr/bin/tessalo does not ask for $architecture's loader $loader"
if readelf -S "$binary" | grep -q '\.symtab'; then
    fail "usr/bin/tessalo still has its symbol table"
fi
# libstdc++ and libgcc are linked in: the C library and its loader are all it needs.
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case "$needed" in
    *libc.so.6*) ;;
    *) fail "usr/bin/tessalo does not link the C library dynamically" ;;
esac
test -z "$(echo "$needed" | tr ' ' '\n' | grep -v -e '^$' -e '^libc\.so\.6$' -e '^ld-linux')" ||
    fail "usr/bin/tessalo needs more than the C library: $needed"
size=$(stat -c %s "$binary")
test "$size" -le "$max_binary_bytes" || fail "usr/bin/tessalo has $size bytes, more than $max_binary_bytes"
echo "usr/bin/tessalo: stripped, $size bytes (at most $max_binary_bytes), needs $needed"
command -v hardening-check >/dev/null || fail "hardening-check is needed: apt-get install devscripts"
hardening-check $hardening_exceptions "$binary" ||
    fail "usr/bin/tessalo is not hardened as the system's tools are"

out=$($run "$binary" +n 'say\thi' | od -An -c | tr -s ' ')
test "$out" = " s a y \t h i C R \n"
echo "packaged /usr/bin/tessalo runs${run:+ under $run}: say<TAB>hiCR"
