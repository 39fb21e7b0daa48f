#!/usr/bin/env bash
# Decides whether tools/release.sh may write into a folder: prints the files there that the
# release replaces, one a line, and exits 0; or says why not and exits 2.
#
#   tools/release_folder.sh FOLDER          the folder that path FOLDER leads to (release_path.sh)
#   tools/release_folder.sh --here NAME     the working directory, named NAME in messages
#
# It takes a new folder (where this user can make it), an empty one, or a release of any version:
# SHA256SUMS, perhaps SHA256SUMS.asc, only plain files named as a release's (release_names.sh),
# which are all SHA256SUMS lists. A folder this user cannot list or write, or whose parent it
# cannot list, is refused, as is another user's file in a sticky folder.
case $0 in */*) tools=${0%/*} ;; *) tools=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$tools/release_shell.sh"
set -euo pipefail
export LC_ALL=C
tools=$(cd -- "$tools" && pwd -P)
# shellcheck source=tools/release_lib.sh
. "$tools/release_lib.sh"
refuse() {
    echo "release: refusing $out: $*; give a new or empty folder, or one holding an earlier release" >&2 && exit 2
}
# A name as the shell would write it, so that a blank, a carriage return or a newline shows.
shown() { printf '%q' "$1"; }

if [ "$1" = --here ]; then
    out=$2
else
    given=$1
    case "$given" in /*) ;; *) given=$PWD/$given ;; esac
    exactly out bash "$tools/release_path.sh" "$given"
    if [ ! -e "$out" ]; then
        ancestor=${out%/*}
        while [ ! -e "${ancestor:-/}" ]; do ancestor=${ancestor%/*}; done
        [ -w "${ancestor:-/}" ] && [ -x "${ancestor:-/}" ] ||
            refuse "${ancestor:-/} is not writable by this user, and the folder is made there"
        exit 0
    fi
    cd -P -- "$out" 2>/dev/null || refuse "it cannot be listed by this user, so what it holds is unknown"
fi
# From here on the folder is the working directory.
[ -r . ] || refuse "it cannot be listed by this user, so what it holds is unknown"
[ -w . ] || refuse "it is not writable by this user"
# In an append-only or immutable folder no name can go: the earlier release could not be moved
# aside, nor the release's own work removed. A file system without these attributes has none.
attributes=$(lsattr -d . 2>/dev/null) || attributes=
case ${attributes%% *} in
    *[ai]*) refuse "it is append-only or immutable (lsattr: ${attributes%% *}), so nothing in it can be replaced" ;;
esac
parent=${out%/*}
[ -r .. ] || refuse "${parent:-/} cannot be listed by this user, and the release locks it"
# In a sticky folder (as /tmp is) a file is its owner's, who alone may replace or remove it.
[ -k . ] && sticky=yes || sticky=no

# A release's names, any version in place of the version.
pattern=$(sh "$tools/release_names.sh" VERSION | sed 's/\./\\./g; s/VERSION/[0-9]+(\\.[0-9]+)*/' |
    paste -sd '|')
released() { [[ $1 =~ ^($pattern)$ ]]; }

shopt -s nullglob dotglob
entries=()
for name in *; do
    # What a finished run could not remove, which the next run removes.
    case "$name" in .tessalo-release.done.*) ;; *) entries+=("$name") ;; esac
done
[ ${#entries[@]} -gt 0 ] || exit 0
[ -e SHA256SUMS ] || [ -L SHA256SUMS ] ||
    refuse "it holds $(shown "${entries[0]}") and is no release (no SHA256SUMS)"
for name in "${entries[@]}"; do
    case "$name" in
        SHA256SUMS | SHA256SUMS.asc) ;;
        *) released "$name" || refuse "it holds $(shown "$name"), which is no file of a release" ;;
    esac
    [ -f "$name" ] && [ ! -L "$name" ] || refuse "$(shown "$name") is a $(stat -c %F -- "$name"), not a plain file"
    [ "$sticky" = no ] || [ -O "$name" ] ||
        refuse "$(shown "$name") is another user's, in a sticky folder, where only its owner may replace it"
done
[ -r SHA256SUMS ] || refuse "its SHA256SUMS cannot be read by this user"
number=0
while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    [[ $line != *$'\r' ]] || refuse "its SHA256SUMS ends line $number with a carriage return, which sha256sum does not write"
    name=$line
    [[ ! $line =~ ^[0-9a-f]{64}\ \ (.*)$ ]] || name=${BASH_REMATCH[1]}
    released "$name" ||
        refuse "its SHA256SUMS lists $(shown "$name") on line $number, which is no file of a release"
done <SHA256SUMS
printf '%s\n' "${entries[@]}"
