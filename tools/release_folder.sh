#!/usr/bin/env bash
# Decides whether tools/release.sh may write into a folder (argument 1). Prints the files there
# that the release replaces, one a line, and exits 0; or says why not and exits 2. A release
# never removes what it did not write, so it takes only:
# - a folder that does not exist yet, or an empty one;
# - a release of Tessalo's, of any version: SHA256SUMS, with SHA256SUMS.asc or not, and otherwise
#   only plain files named as a release names its files (tools/release_names.sh); SHA256SUMS too
#   lists only such names. It need not list every file: a replacement that broke off half-way
#   leaves the new SHA256SUMS beside some of the old release's files, and the next run takes it.
# Links on the way are followed, as for any path; one that leads nowhere is refused, since the
# release would be written wherever it points. Anything else, a project's sources, a home folder
# or a folder of downloads with a SHA256SUMS of their own, is refused before anything is built.
set -euo pipefail
out=$1
tools=$(cd "$(dirname "$0")" && pwd -P)

refuse() {
    echo "release: refusing $out: $*; give a new or empty folder, or one holding an earlier release" >&2
    exit 2
}

# Up to the nearest part of the path that exists, which must be a folder.
path=$out
while [ ! -e "$path" ]; do
    [ ! -L "$path" ] || refuse "$path is a link to $(readlink -- "$path"), which does not exist"
    path=$(dirname -- "$path")
done
[ -d "$path" ] || refuse "$path is not a folder"
[ "$path" = "$out" ] || exit 0

# A release's names, any version in place of the version.
pattern=$(sh "$tools/release_names.sh" VERSION | sed 's/\./\\./g; s/VERSION/[0-9]+(\\.[0-9]+)*/' |
    paste -sd '|')
released() { [[ $1 =~ ^($pattern)$ ]]; }

shopt -s nullglob dotglob
entries=("$out"/*)
[ ${#entries[@]} -gt 0 ] || exit 0
[ -f "$out/SHA256SUMS" ] || refuse "it holds ${entries[0]##*/} and is no release (no SHA256SUMS)"
for entry in "${entries[@]}"; do
    name=${entry##*/}
    case "$name" in
        SHA256SUMS | SHA256SUMS.asc) ;;
        *) released "$name" || refuse "it holds $name, which is no file of a release" ;;
    esac
    [ -f "$entry" ] && [ ! -L "$entry" ] || refuse "$name is not a plain file"
done
while IFS= read -r line || [ -n "$line" ]; do
    name=$line
    [[ ! $line =~ ^[0-9a-f]{64}\ \ (.*)$ ]] || name=${BASH_REMATCH[1]}
    released "$name" || refuse "its SHA256SUMS lists $name, which is no file of a release"
done <"$out/SHA256SUMS"
for entry in "${entries[@]}"; do
    echo "${entry##*/}"
done
