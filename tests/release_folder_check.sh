#!/usr/bin/env bash
# The release writes only into a new or empty folder or over an earlier release, and removes only
# that release's files: `tools/release.sh src` and a folder like a home folder are refused before
# anything is built, and the folder is left as it was.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}

# tools/release.sh src, run in a copy of the project so that a release which did not refuse
# could do no harm.
mkdir "$work/project"
cp -R "$source/tools" "$source/src" "$source/CMakeLists.txt" "$work/project"
cp -R "$work/project/src" "$work/src-before"
status=0
message=$(cd "$work/project" && bash tools/release.sh src 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "tools/release.sh src: exit status $status, not 2"
grep -q "^release: refusing .*src: it holds .* and is no release" <<<"$message" ||
    fail "tools/release.sh src: no clear refusal: $message"
diff -r "$work/src-before" "$work/project/src" || fail "tools/release.sh src changed src"
[ ! -e "$work/project/build" ] || fail "tools/release.sh src built something before refusing"

# The folder rule, case by case: what it prints is what a release would remove.
sums() { for f in "$@"; do printf '%064d  %s\n' 0 "$f"; done; }
release_folder() { bash "$source/tools/release_folder.sh" "$work/out"; }
refused() {
    if release_folder >/dev/null 2>&1; then fail "$1: not refused"; fi
}
rm -rf "$work/out"
[ -z "$(release_folder)" ] || fail "a new folder: something to remove"
mkdir "$work/out"
[ -z "$(release_folder)" ] || fail "an empty folder: something to remove"

touch "$work/out/.profile"
refused "a folder with a dot file and no SHA256SUMS"

rm -rf "$work/out" && mkdir "$work/out"
sums tessalo_1.0.0_amd64.deb tessalo-1.0.0.tar.gz >"$work/out/SHA256SUMS"
touch "$work/out/tessalo_1.0.0_amd64.deb" "$work/out/tessalo-1.0.0.tar.gz" "$work/out/SHA256SUMS.asc"
[ "$(release_folder | sort | tr '\n' ' ')" = \
    "SHA256SUMS SHA256SUMS.asc tessalo-1.0.0.tar.gz tessalo_1.0.0_amd64.deb " ] ||
    fail "an earlier release: not exactly its files to remove"

touch "$work/out/notes.txt"
refused "an earlier release with a file its SHA256SUMS does not name"
rm "$work/out/notes.txt" "$work/out/tessalo-1.0.0.tar.gz"
mkdir "$work/out/tessalo-1.0.0.tar.gz"
refused "an earlier release with a folder where a file was"
rmdir "$work/out/tessalo-1.0.0.tar.gz"
ln -s /etc/passwd "$work/out/tessalo-1.0.0.tar.gz"
refused "an earlier release with a link where a file was"

rm -rf "$work/out" && ln -s "$work/project" "$work/out"
refused "a link to a folder"
rm "$work/out" && touch "$work/out"
refused "a plain file"
echo "release folders: new, empty and earlier releases taken; sources and anything else refused"
