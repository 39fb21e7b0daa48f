#!/usr/bin/env bash
# Makes a release into a folder (default build/release): the source tarball; the Debian package
# for amd64 and arm64, built from it by dpkg-buildpackage; a tarball with the stand-alone static
# program for x86-64 and arm64 and a zip for each Windows architecture, built from it too; each
# checked (tests/package_check.sh, tests/linux_tarball_check.sh, tests/zip_check.sh); SHA256SUMS.
#
#   tools/release.sh [--check] [folder]
#
# --check runs the whole test suite inside the build of the package for this machine's
# architecture, as a distribution would (tools/release_build.sh says more).
#
# The same commit gives the same bytes, whatever the checkout's path, the umask, time zone, locale
# or time of the build: every file carries the time of the last commit (SOURCE_DATE_EPOCH, when
# set, takes its place). Signing, when keys are given:
#   TESSALO_GPG_KEY                   key id: SHA256SUMS.asc, a detached OpenPGP signature
#                                     (gpg's own GNUPGHOME selects the keyring)
#   TESSALO_AUTHENTICODE_CERT, _KEY   PEM files: both tessalo.exe signed before zipping
#   TESSALO_AUTHENTICODE_PASSFILE     the key's passphrase, if it has one
#
# The folder must be new, empty, or hold an earlier release (tools/release_folder.sh); anything
# else is refused before anything is built. The new release is built, summed and signed in a
# hidden staging folder beside it, and only then takes the earlier one's place
# (tools/release_replace.sh): whatever fails before, or wherever an interrupt lands, the folder
# holds the earlier release as it was.
# Needs cmake, MinGW-w64 for both architectures, g++-aarch64-linux-gnu, libc6:arm64 (for
# dpkg-shlibdeps), qemu-user-static, dpkg-dev, debhelper, devscripts, zip, lintian (and gnupg,
# osslsigncode to sign); a missing command is reported, with exit status 127, before anything is
# built.
set -euo pipefail
check=()
if [ "${1:-}" = --check ]; then
    check=(--check)
    shift
fi
source=$(cd "$(dirname "$0")/.." && pwd -P)
# A folder given is taken from where the script was started, the links on its way followed.
given=${1:-$source/build/release}
case "$given" in /*) ;; *) given=$PWD/$given ;; esac
cd "$source"

# Checked before anything is built, so a refusal costs nothing.
bash tools/release_folder.sh "$given" >/dev/null
# Every tool the build calls, before minutes of building end on a missing one.
tools=(cmake x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ aarch64-linux-gnu-g++ qemu-aarch64-static
    dpkg-buildpackage dh hardening-check lintian zip sha256sum)
[ -z "${TESSALO_GPG_KEY:-}" ] || tools+=(gpg)
[ -z "${TESSALO_AUTHENTICODE_CERT:-}" ] || [ -z "${TESSALO_AUTHENTICODE_KEY:-}" ] || tools+=(osslsigncode)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "release.sh: $tool not found: a release needs it (doc/release.md says which package)" >&2
        exit 127
    fi
done
out=$(realpath -m -- "$given")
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

# What could make two builds of one commit differ, fixed here.
umask 022
export TZ=UTC LC_ALL=C.UTF-8
SOURCE_DATE_EPOCH=$(sh tools/source_date_epoch.sh)
export SOURCE_DATE_EPOCH

# The staging folder, beside the folder so that the new files reach it by renaming. It goes on any
# exit; on a failure, so do the folders made above it.
parent=$(dirname -- "$out")
made=()
dir=$parent
while [ ! -e "$dir" ]; do
    made+=("$dir")
    dir=$(dirname -- "$dir")
done
stage=
finish() {
    local status=$?
    [ -z "$stage" ] || rm -rf -- "$stage"
    if [ "$status" -ne 0 ]; then
        for dir in "${made[@]}"; do rmdir -- "$dir" 2>/dev/null || break; done
    fi
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
mkdir -p -- "$parent"
stage=$(mktemp -d -- "$parent/.tessalo-release.XXXXXX")
# As mkdir makes a folder under the release's umask: it becomes the folder, when that is new.
chmod 755 "$stage"

bash tools/release_build.sh "${check[@]}" "$stage"

# The build made exactly the files a release holds, and SHA256SUMS lists them in their order.
version=$(sh tools/project_version.sh)
names=$(sh tools/release_names.sh "$version")
if ! diff <(LC_ALL=C sort <<<"$names") <(cd "$stage" && ls -A | LC_ALL=C sort) >&2; then
    echo "release.sh: the build made other files than a release holds (<: missing, >: more)" >&2
    exit 1
fi
mapfile -t files <<<"$names"
(cd "$stage" && sha256sum -- "${files[@]}" >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
if [ -n "${TESSALO_GPG_KEY:-}" ]; then
    gpg --batch --yes --local-user "$TESSALO_GPG_KEY" --armor --detach-sign \
        --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS"
    echo "SHA256SUMS signed with OpenPGP key $TESSALO_GPG_KEY"
else
    echo "SHA256SUMS not signed: TESSALO_GPG_KEY is not set"
fi
if [ -z "${TESSALO_AUTHENTICODE_CERT:-}" ] || [ -z "${TESSALO_AUTHENTICODE_KEY:-}" ]; then
    echo "tessalo.exe not signed: TESSALO_AUTHENTICODE_CERT and TESSALO_AUTHENTICODE_KEY are not set"
fi

# The new release is whole: from here on an interrupt could only leave it half in place.
trap '' INT TERM HUP
bash tools/release_replace.sh "$stage" "$out"
trap - INT TERM HUP
echo "release $version in $out:"
(cd "$out" && ls -l && cat SHA256SUMS)
