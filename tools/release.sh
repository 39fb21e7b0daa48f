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
# else is refused before anything is built. Its path is read once (tools/release_path.sh), its
# links followed, and every check and every write is of the folder it names. The new release is
# built, summed and signed in a hidden staging folder beside it, and only then takes the earlier
# one's place (tools/release_replace.sh): whatever fails before, or whatever signal lands, the
# folder holds the earlier release as it was; during the replacement every signal that could end
# the run is ignored. One run at a time: the folder's parent, and the project's build folder, are
# locked for the whole run, and a second run is refused (exit status 2) until the first is done.
# None of the caller's shell options, aliases, functions, CDPATH, GLOBIGNORE or TMPDIR reach it
# (tools/release_shell.sh).
# Needs cmake, MinGW-w64 for both architectures, g++-aarch64-linux-gnu, libc6:arm64 (for
# dpkg-shlibdeps), qemu-user-static, dpkg-dev, debhelper, devscripts, zip, lintian (and gnupg,
# osslsigncode to sign); a missing command is reported, with exit status 127, before anything is
# built.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$here/release_shell.sh"
set -euo pipefail
check=()
if [ "${1-}" = --check ]; then
    check=(--check)
    shift
fi
if [ $# -gt 1 ]; then
    echo "release.sh: one folder at most: tools/release.sh [--check] [folder]" >&2
    exit 2
fi
source=$(cd "$here/.." && pwd -P)
# A folder given is taken from where the script was started.
given=${1-$source/build/release}
if [ -z "$given" ]; then
    echo "release.sh: refusing an empty path for the folder" >&2
    exit 2
fi
case "$given" in /*) ;; *) given=$PWD/$given ;; esac
cd "$source"

# What could make two builds of one commit differ, fixed here.
umask 022
export TZ=UTC LC_ALL=C.UTF-8

# Checked before anything is built, so a refusal costs nothing. The path is read once: from here
# on, $out is the folder, links and all spellings resolved. The dot keeps a newline that ends it.
out=$(bash tools/release_path.sh "$given" && echo .)
out=${out%?.}
bash tools/release_folder.sh "$out" >/dev/null
# The work folder and the folder of temporary files beside it, read as the folder is: a build/
# that is a link leads them elsewhere.
work=$(bash tools/release_path.sh "$source/build/release-work" && echo .)
work=${work%?.}
build=${work%/*}
for own in "$work" "$build/release-tmp"; do
    case "$out/" in "$own"/*)
        echo "release.sh: refusing $out: it lies in the release's own work folder, $own" >&2
        exit 2
        ;;
    esac
    case "$own/" in "$out"/*)
        echo "release.sh: refusing $out: it holds the release's own work folder, $own" >&2
        exit 2
        ;;
    esac
done

# Every tool the build calls, before minutes of building end on a missing one.
tools=(cmake x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ aarch64-linux-gnu-g++ qemu-aarch64-static
    dpkg-buildpackage dh hardening-check lintian zip sha256sum flock)
[ -z "${TESSALO_GPG_KEY:-}" ] || tools+=(gpg)
[ -z "${TESSALO_AUTHENTICODE_CERT:-}" ] || [ -z "${TESSALO_AUTHENTICODE_KEY:-}" ] || tools+=(osslsigncode)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "release.sh: $tool not found: a release needs it (doc/release.md says which package)" >&2
        exit 127
    fi
done

SOURCE_DATE_EPOCH=$(sh tools/source_date_epoch.sh)
export SOURCE_DATE_EPOCH

# Until the replacement every signal that would end the run ends it, through finish below; from
# it on, each is ignored.
# shellcheck source=tools/release_signals.sh
. "$source/tools/release_signals.sh"

# The staging folder, beside the folder so that the new files reach it by renaming. It goes on any
# exit; on a failure, so do the folders made above it. What finish removes, it removes whatever
# signal comes meanwhile.
parent=${out%/*}
parent=${parent:-/}
made=()
dir=$parent
while [ ! -e "${dir:-/}" ]; do
    made+=("$dir")
    dir=${dir%/*}
done
stage=
finish() {
    local status=$?
    # shellcheck disable=SC2086 # one signal a word
    trap '' $fatal
    [ -z "$stage" ] || rm -rf -- "$stage"
    [ -z "${TMPDIR:-}" ] || rm -rf -- "$TMPDIR"
    if [ "$status" -ne 0 ]; then
        for dir in "${made[@]}"; do rmdir -- "$dir" 2>/dev/null || break; done
    fi
}
trap finish EXIT
stoppable
mkdir -p -- "$parent" "$build"
# One run at a time, for the whole run: the folder's parent, where the staging folder goes, and
# the project's build folder, where the work folder is, each locked (flock on the folder itself,
# which leaves nothing behind). A second run into the same folder, beside it, or from the same
# project is refused before it builds anything. Commands that could outlive the run (gpg's agent)
# are given no descriptor of a lock.
lock() {
    local status=0
    flock -n -E 75 "$1" || status=$?
    if [ "$status" -eq 75 ]; then
        echo "release.sh: refusing $out: another release is being made $3 (it holds the lock on $2); run again when it is done" >&2
        exit 2
    fi
    [ "$status" -eq 0 ] || exit "$status"
}
exec 8<"$parent"
lock 8 "$parent" "beside it"
if [ "$build" != "$parent" ]; then
    exec 9<"$build"
    lock 9 "$build" "from this project"
fi
# And the folder itself, when it is there: another path, a bind mount of it, leads to it through
# another parent.
if [ -d "$out" ]; then
    exec 7<"$out"
    lock 7 "$out" "into it"
fi
# The temporary files of the build's tools go into a folder of the run's own beside the work folder,
# never into a TMPDIR of the caller's, which could be the release's folder itself.
export TMPDIR=$build/release-tmp
rm -rf -- "$TMPDIR"
mkdir -- "$TMPDIR"
# Signals wait while the staging folder is made, so that it is never left unknown to finish.
# shellcheck disable=SC2086 # one signal a word
trap '' $fatal
stage=$(mktemp -d -- "$parent/.tessalo-release.XXXXXX")
stoppable
# As mkdir makes a folder under the release's umask: it becomes the folder, when that is new.
chmod 755 "$stage"
bash tools/release_build.sh "${check[@]}" "$stage" 7<&- 8<&- 9<&-

# The build made exactly the files a release holds, and SHA256SUMS lists them in their order.
version=$(sh tools/project_version.sh)
names=$(sh tools/release_names.sh "$version")
if ! diff <(LC_ALL=C sort <<<"$names") <(cd "$stage" && shopt -s dotglob && printf '%s\n' * | LC_ALL=C sort) >&2; then
    echo "release.sh: the build made other files than a release holds (<: missing, >: more)" >&2
    exit 1
fi
mapfile -t files <<<"$names"
(cd "$stage" && sha256sum -- "${files[@]}" >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
if [ -n "${TESSALO_GPG_KEY:-}" ]; then
    gpg --batch --yes --local-user "$TESSALO_GPG_KEY" --armor --detach-sign \
        --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS" 7<&- 8<&- 9<&-
    echo "SHA256SUMS signed with OpenPGP key $TESSALO_GPG_KEY"
else
    echo "SHA256SUMS not signed: TESSALO_GPG_KEY is not set"
fi
if [ -z "${TESSALO_AUTHENTICODE_CERT:-}" ] || [ -z "${TESSALO_AUTHENTICODE_KEY:-}" ]; then
    echo "tessalo.exe not signed: TESSALO_AUTHENTICODE_CERT and TESSALO_AUTHENTICODE_KEY are not set"
fi

# The new release is whole: from here on a signal could only leave it half in place, so none ends
# the run, not even once the release is in place, where it would call a finished release a failure.
# shellcheck disable=SC2086 # one signal a word
trap '' $fatal
bash tools/release_replace.sh "$stage" "$out"
# Only a report: the release is in place, whether it can be written or not (a reader that went
# away, a full disk).
{ echo "release $version in $out:" && cd "$out" && ls -l && cat SHA256SUMS; } || true
