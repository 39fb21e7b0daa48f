#!/usr/bin/env bash
# Makes a release into a folder (default build/release): the source tarball, the Debian packages
# for amd64 and arm64, the stand-alone static program for x86-64 and arm64, a zip for each Windows
# architecture (tools/release_build.sh, which checks each), SHA256SUMS.
#
#   tools/release.sh [--check] [folder]
#
# --check runs the whole test suite in the package's build. The same commit gives the same bytes
# (SOURCE_DATE_EPOCH, else the last commit's time). Signing: TESSALO_GPG_KEY, SHA256SUMS.asc;
# TESSALO_AUTHENTICODE_CERT and _KEY (PEM files; _PASSFILE, a passphrase), both tessalo.exe.
# doc/release.md says what a run holds and promises, each step below keeping its part.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$here/release_shell.sh"
set -euo pipefail
source=$(cd "$here/.." && pwd -P)
# shellcheck source=tools/release_lib.sh
. "$source/tools/release_lib.sh"
umask 022 # What could make two builds of one commit differ, fixed here.
export TZ=UTC LC_ALL=C.UTF-8
build=$source/build
refuse() { echo "release.sh: refusing $*" >&2 && exit 2; }

# full NAME: NAME taken from the caller's working directory, which must still be there: one that
# was removed is refused, not made anew.
caller=$(pwd -P 2>/dev/null) && [ "$(stat -c %h .)" -gt 0 ] || caller=
full() {
    case "$1" in /*) printf '%s\n' "$1" && return ;; esac
    [ -n "$caller" ] || refuse "$1: the working directory it is relative to was removed"
    printf '%s\n' "$caller/$1"
}

# within A B: folder A (or, while it is not there, the nearest folder above it) is folder B or lies
# in it, as the system sees them: links and spellings make no difference.
within() {
    local dir=$1 top id
    while [ ! -e "${dir:-/}" ]; do case $dir in */*) dir=${dir%/*} ;; *) dir= ;; esac; done
    top=$(stat -L -c %d:%i -- "$2/" 2>/dev/null) || return 1
    while id=$(stat -L -c %d:%i -- "${dir:-/}/") && [ "$id" != "$top" ]; do
        [ "$id" != "$(stat -L -c %d:%i -- "$dir/..")" ] || return 1
        dir=$dir/..
    done
}

# Resolve and open the folder: its path read once, every folder on the way one that only this user
# and root can change, a new folder made; then it is the working directory, where what it holds is
# judged. It may not be, nor hold, the build's own work folders.
open_folder() {
    local given own dir again mode new=()
    [ -n "$1" ] || refuse "an empty path for the folder"
    exactly given full "$1"
    exactly out bash "$source/tools/release_path.sh" --trusted "$given"
    dir=$out
    while [ ! -e "${dir:-/}" ]; do new=("$dir" "${new[@]}") && dir=${dir%/*}; done
    # A folder at once, so that the run removes on failure only those it made itself.
    for dir in "${new[@]}"; do mkdir -- "$dir" || exit 2; made+=("$dir"); done
    cd -P -- "$out" 2>/dev/null || refuse "$out: it cannot be listed by this user, so what it holds is unknown"
    # Another user could have put a link or a folder of theirs on the way since the path was read:
    # read again, every part there now, it leads to the working directory, or the run stops.
    exactly again bash "$source/tools/release_path.sh" --trusted "$given"
    [ "$again" = "$out" ] && [ . -ef "$out" ] || refuse "$out: its path changed while it was opened"
    mapfile -t earlier < <(bash "$source/tools/release_folder.sh" --here "$out")
    wait $! || exit
    trusted . || refuse "$out: it $why"
    # Sticky or not: another user could take a name the replacement frees, and so keep its undoing
    # from putting an earlier file back.
    mode=$(stat -c %a .)
    ! ((8#$mode & 8#022)) || refuse "$out: it can be written by other users (mode $mode), sticky or not"
    for own in "$build/release-work" "$build/release-tmp"; do
        ! within . "$own" || refuse "$out: it lies in the release's own work folder, $own"
        ! within "$own" . || refuse "$out: it holds the release's own work folder, $own"
    done
}

# Check every tool the build calls and the settings, before minutes of building end on them.
check_settings() {
    local tool name value home
    tools=(cmake x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ aarch64-linux-gnu-g++
        qemu-aarch64-static dpkg-buildpackage dh hardening-check lintian zip sha256sum flock python3)
    [ -z "${TESSALO_GPG_KEY:-}" ] || tools+=(gpg)
    [ -z "${TESSALO_AUTHENTICODE_CERT:-}" ] || [ -z "${TESSALO_AUTHENTICODE_KEY:-}" ] || tools+=(osslsigncode)
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null ||
            { echo "release.sh: $tool not found: a release needs it (doc/release.md says which package)" >&2 && exit 127; }
    done
    SOURCE_DATE_EPOCH=$(sh "$source/tools/source_date_epoch.sh")
    export SOURCE_DATE_EPOCH
    for name in TESSALO_AUTHENTICODE_CERT TESSALO_AUTHENTICODE_KEY TESSALO_AUTHENTICODE_PASSFILE; do
        [ -n "${!name:-}" ] || continue
        exactly value full "${!name}"
        [ -f "$value" ] && [ -r "$value" ] || refuse "$out: $name is $value, not a file this user can read"
        export "$name=$value"
    done
    [ -n "${TESSALO_GPG_KEY:-}" ] || return 0
    # gpg writes into its home (a keyring, a lock, a seed), never to be the folder; the user's
    # keys are there, so the release does not give gpg a home of its own.
    [ -z "${GNUPGHOME:-}" ] || exactly GNUPGHOME full "$GNUPGHOME"
    # gpg runs from /, where a relative HOME names a folder below /.
    home=${HOME:-/}
    case $home in /*) ;; *) home=/$home ;; esac
    home=${GNUPGHOME:-$home/.gnupg}
    ! within "$home" . || refuse "$out: gpg's home, $home, lies in it, and gpg writes there"
    (cd / && gpg --batch --list-secret-keys -- "$TESSALO_GPG_KEY") >/dev/null 2>&1 ||
        refuse "$out: gpg has no secret key $TESSALO_GPG_KEY (in $home)"
}

# One run at a time: the folder, its parent and the project's build folder are each locked (flock
# on the folder itself, which leaves nothing behind) for the whole run. A second run into the same
# folder, beside it, or from the same project is refused before it builds anything. Commands that
# could outlive the run (gpg's agent) are given no descriptor of a lock.
lock() {
    local status=0
    flock -n -E 75 "$1" || status=$?
    [ "$status" -ne 75 ] ||
        refuse "$out: another release is being made $3 (it holds the lock on $2); run again when it is done"
    [ "$status" -eq 0 ] || exit "$status"
}
lock_runs() {
    exec 7<.
    lock 7 "$out" "into it"
    exec 8<..
    lock 8 "${out%/*}" "beside it"
    mkdir -p -- "$build"
    if [ "$(stat -L -c %d:%i -- "$build/")" != "$(stat -c %d:%i ..)" ]; then
        exec 9<"$build"
        lock 9 "$build" "from this project"
    fi
}

# Build into the stage, in a folder of the run's own in the project's build folder that holds the
# build's temporary files too (a TMPDIR of the caller's could be the folder itself); check that
# the stage holds exactly the files a release holds.
build_stage() {
    export TMPDIR=$build/release-tmp
    stage=$TMPDIR/stage
    rm -rf -- "$TMPDIR"
    mkdir -p -- "$stage"
    bash "$source/tools/release_build.sh" "${check[@]}" "$stage" 7<&- 8<&- 9<&-
    version=$(sh "$source/tools/project_version.sh")
    names=$(sh "$source/tools/release_names.sh" "$version")
    diff <(sort <<<"$names") <(cd "$stage" && shopt -s dotglob && printf '%s\n' * | sort) >&2 ||
        { echo "release.sh: the build made other files than a release holds (<: missing, >: more)" >&2 && exit 1; }
}

# Sum the stage, in the order of the names, and sign the sums.
sum_and_sign() {
    local files
    mapfile -t files <<<"$names"
    (cd "$stage" && sha256sum -- "${files[@]}" >SHA256SUMS && sha256sum --check --quiet SHA256SUMS)
    if [ -n "${TESSALO_GPG_KEY:-}" ]; then
        (cd / && gpg --batch --yes --local-user "$TESSALO_GPG_KEY" --armor --detach-sign \
            --output "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS") 7<&- 8<&- 9<&-
        echo "SHA256SUMS signed with OpenPGP key $TESSALO_GPG_KEY"
    else
        echo "SHA256SUMS not signed: TESSALO_GPG_KEY is not set"
    fi
    if [ -z "${TESSALO_AUTHENTICODE_CERT:-}" ] || [ -z "${TESSALO_AUTHENTICODE_KEY:-}" ]; then
        echo "tessalo.exe not signed: TESSALO_AUTHENTICODE_CERT and TESSALO_AUTHENTICODE_KEY are not set"
    fi
}

# On any exit, whatever signal comes meanwhile: the run's temporary files go; on a failure, so do
# the folders the run made, the folder among them, which a failure leaves empty.
finish() {
    local status=$?
    hold
    [ -z "${TMPDIR:-}" ] || rm -rf -- "$TMPDIR"
    for ((n = ${#made[@]} - 1; status != 0 && n >= 0; n--)); do rmdir -- "${made[n]}" 2>/dev/null || :; done
}

main() {
    check=()
    [ "${1-}" != --check ] || { check=(--check) && shift; }
    [ $# -le 1 ] || refuse "more than one folder: tools/release.sh [--check] [folder]"
    made=()
    trap finish EXIT
    stoppable
    open_folder "${1-$build/release}"
    check_settings
    lock_runs
    build_stage
    sum_and_sign
    # From here on a signal could only leave the replacement half done, so none ends the run, not
    # even once the release is in place, where it would call a finished release a failure.
    hold
    python3 "$source/tools/release_replace.py" "$out" "$stage" "${earlier[@]}"
    # Only a report: the release is in place, whether it can be written or not.
    { echo "release $version in $out:" && ls -l && cat SHA256SUMS; } || true
}
main "$@"
