#!/usr/bin/env bash
# The build of a release, run by tools/release.sh with its settings: writes into the folder given
# last the source tarball, and, built from it, the Debian packages, the stand-alone tarballs and
# the zips, checking each (tests/package_check.sh, linux_tarball_check.sh, zip_check.sh).
#
#   tools/release_build.sh [--check] folder
#
# --check runs the whole test suite in the native package's build; the other architecture's is
# cross-built without its tests (CI runs them under qemu-user: linux-arm64, deb-arm64).
case $0 in */*) tools=${0%/*} ;; *) tools=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$tools/release_shell.sh"
set -euo pipefail
check=no
[ "${1:-}" != --check ] || { check=yes && shift; }
out=$(cd "$1" && pwd)
# Every tool the build calls, before minutes of building end on one missing.
for tool in cmake x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ aarch64-linux-gnu-g++ qemu-aarch64-static \
    dpkg-buildpackage dh hardening-check lintian zip ${TESSALO_AUTHENTICODE_KEY:+osslsigncode}; do
    command -v "$tool" >/dev/null ||
        { echo "release: $tool not found: a release needs it (doc/release.md says which package)" >&2 && exit 127; }
done
source=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$source"

# Everything is built from the source tarball, unpacked in a folder of the build's own (whose
# sources it never holds: build/ is left out of them).
work=$source/build/release-work
rm -rf "$work"
mkdir -p "$work"
version=$(sh tools/project_version.sh)
tarball=$(sh tools/source_tarball.sh "$work")
tar -xzf "$tarball" -C "$work"
mv "$tarball" "$out"
tree=$work/tessalo-$version

# The Debian packages, as a distribution builds them: natively, and cross-built for the other
# architecture (dh passes CMake the cross compiler; CC tells dpkg-architecture the same).
nocheck() {
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
        DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck" "$@"
}
for arch in amd64 arm64; do
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        cross=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
        (cd "$tree" && CC=$cross-gcc nocheck dpkg-buildpackage -us -uc -b -Jauto -a"$arch")
    elif [ "$check" = yes ]; then
        (cd "$tree" && dpkg-buildpackage -us -uc -b -Jauto)
    else
        (cd "$tree" && nocheck dpkg-buildpackage -us -uc -b -Jauto)
    fi
    mv "$work/tessalo_${version}_$arch.deb" "$out"
    sh tests/package_check.sh "$out/tessalo_${version}_$arch.deb"
done

# The stand-alone programs: static PIEs, each in a tarball with its manual page and licence.
for preset in default linux-arm64; do
    (cd "$tree" && cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build --preset "$preset" --target tessalo tessalo_docs)
    linux=$(sh tools/pack_linux.sh "$tree/build/$preset" "$out")
    sh tests/linux_tarball_check.sh "$linux"
done

# The Windows zips: only tessalo.exe and what the zip holds, no tests.
for preset in windows-x64 windows-x86; do
    (cd "$tree" && cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build --preset "$preset" --target tessalo)
    zip=$(sh tools/pack_zip.sh "$tree/build/$preset" "$out")
    sh tests/zip_check.sh "$zip"
done
