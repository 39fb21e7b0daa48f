#!/usr/bin/env bash
# Makes a release into a folder (default build/release): the source tarball, the Debian packages
# for amd64 and arm64, the stand-alone static program for x86-64 and arm64, a zip for each Windows
# architecture, SHA256SUMS.
#
#   tools/release.sh [--check] [folder]
#
# --check runs the whole test suite in the package's build. The same commit gives the same bytes
# (SOURCE_DATE_EPOCH, else the last commit's time). Signing: TESSALO_GPG_KEY, SHA256SUMS.asc;
# TESSALO_AUTHENTICODE_CERT and _KEY (PEM files; _PASSFILE, a passphrase), both tessalo.exe.
# tools/release_folder.py does the rest, and alone reads or changes the folder; tools/release_build.sh
# builds the release into a stage of the run's own. doc/release.md says what a run promises.
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$here/release_shell.sh"
set -euo pipefail
umask 022 # What could make two builds of one commit differ, fixed here.
export TZ=UTC LC_ALL=C.UTF-8
# A relative folder is taken from the working directory, which must still be there: one that was
# removed is refused, not made anew (here, as python3 may be a script that cannot start there).
case ${!#} in /* | --check) ;; *)
    [ $# -eq 0 ] || [ "$(stat -c %h . 2>/dev/null)" -gt 0 ] ||
        { echo "release: refusing ${!#}: the working directory it is relative to was removed" >&2 && exit 2; } ;;
esac
command -v python3 >/dev/null ||
    { echo "release: python3 not found: a release needs it (doc/release.md says which package)" >&2 && exit 127; }
exec python3 -I "$here/release_folder.py" "$@"
