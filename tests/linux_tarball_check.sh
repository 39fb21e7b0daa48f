#!/bin/sh
# Checks a stand-alone Linux tarball (argument 1, as tools/pack_linux.sh makes it): its name, that
# it holds exactly the installed files and the README under one folder, the licence, README and
# manual page from the sources, and a program for the named architecture that is a static PIE
# (no loader, no library), stripped, small, and runs: here, or through qemu-user when it is built
# for another architecture.
set -eu
tarball=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$tarball")
fail() {
    echo "$name: $*" >&2
    exit 1
}
version=$(sh "$source/tools/project_version.sh")
max_binary_bytes=$((1024 * 1024))
case "$name" in
    "tessalo-$version-linux-x86_64.tar.gz")
        machine='Advanced Micro Devices X86-64'
        uname=x86_64
        qemu=qemu-x86_64-static
        ;;
    "tessalo-$version-linux-arm64.tar.gz")
        machine=AArch64
        uname=aarch64
        qemu=qemu-aarch64-static
        ;;
    *) fail "not named tessalo-$version-linux-x86_64.tar.gz or ...-linux-arm64.tar.gz" ;;
esac
top=${name%.tar.gz}

listing=$(tar -tzf "$tarball" | grep -v '/$' | sort | tr '\n' ' ')
expected=$(printf "$top/%s\n" bin/tessalo share/doc/tessalo/README share/doc/tessalo/changelog.gz \
    share/doc/tessalo/copyright share/man/man1/tessalo.1.gz | sort | tr '\n' ' ')
test "$listing" = "$expected" || fail "holds $listing"
echo "$name: $listing"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
tar -xzf "$tarball" -C "$root"
files=$root/$top
doc=$files/share/doc/tessalo
cmp "$doc/copyright" "$source/debian/copyright" || fail "copyright is not debian/copyright"
cmp "$doc/README" "$source/doc/README-linux.txt" || fail "README is not doc/README-linux.txt"
gzip -dc "$files/share/man/man1/tessalo.1.gz" | cmp - "$source/doc/tessalo.1" ||
    fail "the manual page is not doc/tessalo.1"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^tessalo ($version) " ||
    fail "the changelog's newest entry is not $version"

binary=$files/bin/tessalo
readelf -h "$binary" | grep -q "Machine: *$machine\$" ||
    fail "bin/tessalo is not built for $machine"
readelf -h "$binary" | grep -q 'Type: *DYN' || fail "bin/tessalo is not position independent"
if readelf -l "$binary" | grep -q 'program interpreter' ||
    readelf -d "$binary" | grep -q '(NEEDED)'; then
    fail "bin/tessalo is not static: it needs a loader or libraries"
fi
if readelf -S "$binary" | grep -q '\.symtab'; then
    fail "bin/tessalo still has its symbol table"
fi
size=$(stat -c %s "$binary")
test "$size" -le "$max_binary_bytes" ||
    fail "bin/tessalo has $size bytes, more than $max_binary_bytes"
echo "bin/tessalo: static PIE for $machine, stripped, $size bytes (at most $max_binary_bytes)"

run=
if [ "$(uname -m)" != "$uname" ]; then
    run=$qemu
    command -v "$qemu" >/dev/null ||
        fail "$qemu is needed to run it here: apt-get install qemu-user-static"
fi
out=$($run "$binary" +n 'say\thi' | od -An -c | tr -s ' ')
test "$out" = " s a y \t h i C R \n" || fail "bin/tessalo wrote $out"
echo "bin/tessalo runs${run:+ under $run}: say<TAB>hiCR"
