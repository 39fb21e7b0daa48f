#!/usr/bin/env bash
# Makes a release into a folder (default build/release): the source tarball; the Debian package
# for amd64 and arm64, built from it by dpkg-buildpackage; a tarball with the stand-alone static
# program for x86-64 and arm64 and a zip for each Windows architecture, built from it too; each
# checked (tests/package_check.sh, tests/linux_tarball_check.sh, tests/zip_check.sh); SHA256SUMS.
#
#   tools/release.sh [--check] [folder]
#
# --check runs the whole test suite inside the build of the package for this machine's
# architecture, as a distribution would; without it the build makes only what ships. The package
# for the other architecture is cross-built, always without its tests: CI runs them under
# qemu-user in the linux-arm64 and deb-arm64 workflows.
#
# The same commit gives the same bytes, whatever the checkout's path, the umask, time zone, locale
# or time of the build: every file carries the time of the last commit (SOURCE_DATE_EPOCH, when
# set, takes its place). Signing, when keys are given:
#   TESSALO_GPG_KEY                   key id: SHA256SUMS.asc, a detached OpenPGP signature
#                                     (gpg's own GNUPGHOME selects the keyring)
#   TESSALO_AUTHENTICODE_CERT, _KEY   PEM files: both tessalo.exe signed before zipping
#   TESSALO_AUTHENTICODE_PASSFILE     the key's passphrase, if it has one
#
# The folder must be new, empty, or hold an earlier release (tools/release_folder.sh): only the
# earlier release's files are removed. Anything else is refused before anything is built.
# Needs cmake, MinGW-w64 for both architectures, g++-aarch64-linux-gnu, libc6:arm64 (for
# dpkg-shlibdeps), qemu-user-static, dpkg-dev, debhelper, zip, lintian (and gnupg, osslsigncode to
# sign).
set -euo pipefail
check=no
if [ "${1:-}" = --check ]; then
    check=yes
    shift
fi
source=$(cd "$(dirname "$0")/.." && pwd -P)
# A folder given is taken from where the script was started.
out=$(realpath -m -- "${1:-$source/build/release}")
cd "$source"

# Checked before anything is built, so a refusal costs nothing.
work=$source/build/release-work
case "$out/" in "$work"/*)
    echo "release.sh: refusing $out: it lies in the release's own work folder, $work" >&2
    exit 2
    ;;
esac
case "$work/" in "$out"/*)
    echo "release.sh: refusing $out: it holds the release's own work folder, $work" >&2
    exit 2
    ;;
esac
old_files=$(bash tools/release_folder.sh "$out")

# What could make two builds of one commit differ, fixed here.
umask 022
export TZ=UTC LC_ALL=C.UTF-8
SOURCE_DATE_EPOCH=$(sh tools/source_date_epoch.sh)
export SOURCE_DATE_EPOCH

# Everything is built from the source tarball, unpacked in a folder of this script's own.
rm -rf "$work"
mkdir -p "$work"
tarball=$(sh tools/source_tarball.sh "$work")
tar -xzf "$tarball" -C "$work"
tree=${tarball%.tar.gz}
version=${tree##*/tessalo-}

# The Debian packages, as a distribution builds them: natively, and cross-built for the other
# architecture (dh passes CMake the cross compiler; CC tells dpkg-architecture the same).
nocheck() {
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
        DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck" "$@"
}
debs=()
for arch in amd64 arm64; do
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        cross=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
        (cd "$tree" && CC=$cross-gcc nocheck dpkg-buildpackage -us -uc -b -Jauto -a"$arch")
    elif [ "$check" = yes ]; then
        (cd "$tree" && dpkg-buildpackage -us -uc -b -Jauto)
    else
        (cd "$tree" && nocheck dpkg-buildpackage -us -uc -b -Jauto)
    fi
    debs+=("$work/tessalo_${version}_$arch.deb")
    sh tests/package_check.sh "${debs[-1]}"
done

# The stand-alone programs: static PIEs, each in a tarball with its manual page and licence.
linux=()
for preset in default linux-arm64; do
    (cd "$tree" && cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build --preset "$preset" --target tessalo tessalo_docs)
    linux+=("$(sh tools/pack_linux.sh "$tree/build/$preset" "$work")")
    sh tests/linux_tarball_check.sh "${linux[-1]}"
done

# The Windows zips: only tessalo.exe and what the zip holds, no tests.
zips=()
for preset in windows-x64 windows-x86; do
    (cd "$tree" && cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build --preset "$preset" --target tessalo)
    zips+=("$(sh tools/pack_zip.sh "$tree/build/$preset" "$work")")
    sh tests/zip_check.sh "${zips[-1]}"
done

# Only now is the folder emptied, of the files that the earlier release named.
mkdir -p "$out"
printf '%s\n' "$old_files" | while IFS= read -r name; do
    [ -z "$name" ] || rm -f -- "$out/$name"
done
cp "$tarball" "${debs[@]}" "${linux[@]}" "${zips[@]}" "$out"
(cd "$out" && sha256sum -- "${tarball##*/}" "${debs[@]##*/}" "${linux[@]##*/}" "${zips[@]##*/}" \
    >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
if [ -n "${TESSALO_GPG_KEY:-}" ]; then
    gpg --batch --yes --local-user "$TESSALO_GPG_KEY" --armor --detach-sign \
        --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS"
    echo "SHA256SUMS signed with OpenPGP key $TESSALO_GPG_KEY"
else
    echo "SHA256SUMS not signed: TESSALO_GPG_KEY is not set"
fi
if [ -z "${TESSALO_AUTHENTICODE_CERT:-}" ] || [ -z "${TESSALO_AUTHENTICODE_KEY:-}" ]; then
    echo "tessalo.exe not signed: TESSALO_AUTHENTICODE_CERT and TESSALO_AUTHENTICODE_KEY are not set"
fi
echo "release $version in $out:"
(cd "$out" && ls -l && cat SHA256SUMS)
