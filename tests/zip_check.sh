#!/bin/sh
# Checks a Windows zip (argument 1, as tools/pack_zip.sh makes it): its name, that it holds exactly
# tessalo.exe, README.txt and LICENSE.txt, the licence, and a tessalo.exe that is stripped, small,
# carries this version in its version resource, and has the marks and the manifest that the
# builds' own test checks (tests/windows/pe_marks_check.sh).
set -eu
zip=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$zip")
fail() {
    echo "$name: $*" >&2
    exit 1
}
version=$(sh "$source/tools/project_version.sh")
case "$name" in
    "tessalo-$version-windows-x86_64.zip")
        tools=x86_64-w64-mingw32
        max_exe_bytes=$((100 * 1024))
        ;;
    "tessalo-$version-windows-x86.zip")
        tools=i686-w64-mingw32
        max_exe_bytes=$((120 * 1024))
        ;;
    *) fail "not named tessalo-$version-windows-x86_64.zip or tessalo-$version-windows-x86.zip" ;;
esac

listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
test "$listing" = "LICENSE.txt README.txt tessalo.exe " || fail "holds $listing"
echo "$name: $listing"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
(cd "$root" && cmake -E tar xf "$zip")
cmp "$root/LICENSE.txt" "$source/LICENSE" || fail "LICENSE.txt is not LICENSE"

exe=$root/tessalo.exe
case "$("$tools-objdump" -f "$exe")" in
    *HAS_SYMS* | *HAS_DEBUG*) fail "tessalo.exe still has its symbols" ;;
esac
size=$(stat -c %s "$exe")
test "$size" -le "$max_exe_bytes" || fail "tessalo.exe has $size bytes, more than $max_exe_bytes"
echo "tessalo.exe: stripped, $size bytes (at most $max_exe_bytes)"

sh "$source/tests/windows/pe_marks_check.sh" "$exe" "$tools-objdump" "$tools-windres"

# The version resource, decompiled: the numbers and the strings Windows shows.
"$tools-windres" --input-format=coff --output-format=rc -i "$exe" -o "$root/resources.rc"
resource() { grep -q "$1" "$root/resources.rc" || fail "version resource has no $1"; }
numbers=$(echo "$version" | sed 's/\./, /g')
resource "^ FILEVERSION $numbers, 0\$"
resource "^ PRODUCTVERSION $numbers, 0\$"
resource "VALUE \"FileVersion\", \"$version\""
resource "VALUE \"ProductVersion\", \"$version\""
resource 'VALUE "ProductName", "Tessalo"'
resource 'VALUE "OriginalFilename", "tessalo.exe"'
resource 'VALUE "FileDescription", "[^"]'
resource "VALUE \"LegalCopyright\", \"$(grep -m 1 '^Copyright (c) ' "$source/LICENSE")\""
echo "tessalo.exe: version resource $version"
