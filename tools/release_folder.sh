#!/usr/bin/env bash
# Decides whether tools/release.sh may write into a folder (argument 1). Prints the files that it
# may remove there, one a line, and exits 0; or says why not and exits 2. A release never removes
# what it did not write, so it takes only:
# - a folder that does not exist yet, or an empty one: nothing to remove;
# - an earlier release: SHA256SUMS, with SHA256SUMS.asc or not, and plain files that SHA256SUMS
#   names: exactly those are removed.
# Anything else, a project's sources or a home folder, is refused before anything is built.
set -euo pipefail
out=$1

refuse() {
    echo "release: refusing $out: $*; give a new or empty folder, or one holding an earlier release" >&2
    exit 2
}
[ -e "$out" ] || [ -L "$out" ] || exit 0
[ -d "$out" ] && [ ! -L "$out" ] || refuse "it is not a folder"

shopt -s nullglob dotglob
entries=("$out"/*)
[ ${#entries[@]} -gt 0 ] || exit 0
[ -f "$out/SHA256SUMS" ] || refuse "it holds $(basename "${entries[0]}") and is no release (no SHA256SUMS)"
listed=$(sed -n 's/^[0-9a-f]\{64\}  \([A-Za-z0-9._+-]*\)$/\1/p' "$out/SHA256SUMS")
for entry in "${entries[@]}"; do
    name=$(basename "$entry")
    case "$name" in
        SHA256SUMS | SHA256SUMS.asc) ;;
        *) grep -qxF -- "$name" <<<"$listed" || refuse "it holds $name, which its SHA256SUMS does not name" ;;
    esac
    [ -f "$entry" ] && [ ! -L "$entry" ] || refuse "$name is not a plain file"
done
for entry in "${entries[@]}"; do
    basename "$entry"
done
