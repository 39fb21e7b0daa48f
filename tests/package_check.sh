#!/bin/sh
# Builds the Debian package from a release build, checks its metadata, unpacks it into a temporary
# folder and runs the packaged program on an example.
set -eu
build=$(cd "$1" && pwd)
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tessalo_*.deb)
field() { dpkg-deb --field "$deb" "$1"; }
test "$(field Package)" = tessalo
test "$(field Section)" = utils
test -n "$(field Maintainer)"
test -n "$(field Description)"
echo "$(basename "$deb"): $(field Version) $(field Architecture), maintainer $(field Maintainer)"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
test -f "$root/usr/share/man/man1/tessalo.1"
out=$("$root/usr/bin/tessalo" +n 'say\thi' | od -An -c | tr -s ' ')
test "$out" = " s a y \t h i C R \n"
echo "packaged /usr/bin/tessalo runs: say<TAB>hiCR"
