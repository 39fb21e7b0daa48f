#!/usr/bin/env bash
# Puts the whole release in folder argument 1, a staging folder beside the release's folder
# (argument 2, on the same file system), in place of what that folder holds, as
# tools/release_folder.sh takes it. Run by tools/release.sh with every signal that would end it
# ignored, and with the folder locked, so that neither an interrupt nor another run can land
# half-way. Every step is a rename or a removal, which needs no space:
# - a folder that is not there yet becomes the staging folder, in one rename;
# - else the old SHA256SUMS.asc goes first, so that no signature ever stands beside sums it does
#   not sign; the new SHA256SUMS takes the old one's place in one rename, so that the folder is
#   never without one; then the new files (one rename each, over the old file of the same name),
#   the old release's files that the new one does not have, and last the new SHA256SUMS.asc.
# Should a step fail all the same, the folder holds SHA256SUMS and files of the two releases,
# which tools/release_folder.sh still takes: the next run replaces them.
case $0 in */*) tools=${0%/*} ;; *) tools=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$tools/release_shell.sh"
set -euo pipefail
export LC_ALL=C
stage=$1
out=$2

if [ ! -e "$out" ] && [ ! -L "$out" ]; then
    mv -T -- "$stage" "$out"
    exit 0
fi
# Taken again: the folder may have changed while the release was built.
old=$(bash "$tools/release_folder.sh" "$out")
new=$(sed 's/^[0-9a-f]\{64\}  //' "$stage/SHA256SUMS")
rm -f -- "$out/SHA256SUMS.asc"
mv -f -T -- "$stage/SHA256SUMS" "$out/SHA256SUMS"
while IFS= read -r name; do
    mv -f -T -- "$stage/$name" "$out/$name"
done <<<"$new"
while IFS= read -r name; do
    case "$name" in
        '' | SHA256SUMS | SHA256SUMS.asc) ;;
        *) grep -qxF -- "$name" <<<"$new" || rm -f -- "$out/$name" ;;
    esac
done <<<"$old"
if [ -e "$stage/SHA256SUMS.asc" ]; then
    mv -f -T -- "$stage/SHA256SUMS.asc" "$out/SHA256SUMS.asc"
fi
