#!/usr/bin/env bash
# The release writes only into a new or empty folder or over an earlier release of Tessalo's, and
# removes only that release's files: `tools/release.sh src`, a folder of downloads with a
# SHA256SUMS of their own, or a link that leads nowhere are refused before anything is built, and
# left as they were. tools/source_tarball.sh, run on its own, overwrites nothing.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    exit 1
}
# Every name, kind, link target and content under the work folder.
state() {
    (cd "$work" && find . -printf '%y %p %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# tools/release.sh FOLDER, run in a copy of the project so that a release which did not refuse
# could do no harm: exit status 2, a message saying why, and nothing written or built.
mkdir "$work/project"
cp -R "$source/tools" "$source/src" "$source/CMakeLists.txt" "$work/project"
mkdir "$work/downloads"
echo data >"$work/downloads/debian-12.iso"
(cd "$work/downloads" && sha256sum debian-12.iso >SHA256SUMS)
ln -s "$work/nowhere" "$work/dangling"
refusals=(
    "src|^release: refusing .*src: it holds .* and is no release"
    "$work/downloads|^release: refusing .*: it holds debian-12.iso, which is no file of a release"
    "$work/dangling|^release: refusing .*: .*/dangling is a link to .*/nowhere, which does not exist"
    "$work/dangling/sub/release|^release: refusing .*: .*/dangling is a link to .*/nowhere, which"
)
for refusal in "${refusals[@]}"; do
    folder=${refusal%%|*}
    before=$(state)
    status=0
    message=$(cd "$work/project" && bash tools/release.sh "$folder" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] || fail "tools/release.sh $folder: exit status $status, not 2"
    grep -q -- "${refusal#*|}" <<<"$message" || fail "tools/release.sh $folder: no clear refusal: $message"
    [ "$(state)" = "$before" ] || fail "tools/release.sh $folder: something written before refusing"
done

# The folder rule, case by case: what it prints is what a release would replace. Each case: what
# SHA256SUMS lists ("-": no SHA256SUMS), the files beside it, and the sorted answer ("refused").
sums() { for f in "$@"; do printf '%064d  %s\n' 0 "$f"; done; }
release_folder() { bash "$source/tools/release_folder.sh" "$work/out"; }
sorted() { tr ' ' '\n' | grep . | LC_ALL=C sort | paste -sd ' '; }
v100="tessalo-1.0.0.tar.gz tessalo_1.0.0_amd64.deb tessalo_1.0.0_arm64.deb \
tessalo-1.0.0-linux-x86_64.tar.gz tessalo-1.0.0-linux-arm64.tar.gz \
tessalo-1.0.0-windows-x86_64.zip tessalo-1.0.0-windows-x86.zip"
v0912=${v100//1.0.0/0.9.12}
cases=(
    "-|.profile|refused"
    "tessalo_1.0.0_amd64.deb tessalo-1.0.0.tar.gz|SHA256SUMS.asc tessalo_1.0.0_amd64.deb tessalo-1.0.0.tar.gz|SHA256SUMS SHA256SUMS.asc tessalo-1.0.0.tar.gz tessalo_1.0.0_amd64.deb"
    "$v0912|$v0912|SHA256SUMS $v0912"
    # A replacement broken off half-way: the new SHA256SUMS, old and new files.
    "$v100|tessalo-0.9.12-linux-arm64.tar.gz tessalo_1.0.0_amd64.deb|SHA256SUMS tessalo-0.9.12-linux-arm64.tar.gz tessalo_1.0.0_amd64.deb"
    "|tessalo-1.0.0-linux-arm64.tar.gz|SHA256SUMS tessalo-1.0.0-linux-arm64.tar.gz"
    # Downloads.
    "debian-12.iso|debian-12.iso|refused"
    "debian-12.iso tessalo-1.0.0.tar.gz|tessalo-1.0.0.tar.gz|refused"
    "tessalo-1.0.0.tar.gz|notes.txt tessalo-1.0.0.tar.gz|refused"
    "tessalo-1.0.0.tar.gz|tessalo-1.0.0.tar.gz SHA256SUMS.sig|refused"
    # Near a release's names.
    "-|tessalo-1.0.0.tar.gz|refused"
    "tessalo-1.0.0.tar.gz|tessalo-1.0.0.tar.gz.part|refused"
    "tessalo-1.0.0-linux-riscv64.tar.gz|tessalo-1.0.0-linux-riscv64.tar.gz|refused"
    "tessalo-1.0.0-windows-x86.zip~|tessalo-1.0.0-windows-x86.zip~|refused"
    "tessalo-v1.0.tar.gz|tessalo-v1.0.tar.gz|refused"
    "tessalo-1..0.tar.gz|tessalo-1..0.tar.gz|refused"
    "tessalo-.tar.gz|tessalo-.tar.gz|refused"
    "tessalo_1.0.0_i386.deb|tessalo_1.0.0_i386.deb|refused"
)
for case in "${cases[@]}"; do
    IFS='|' read -r listed files expected <<<"$case"
    rm -rf "$work/out" && mkdir "$work/out"
    [ "$listed" = - ] || sums $listed >"$work/out/SHA256SUMS"
    for f in $files; do touch "$work/out/$f"; done
    answer=$(release_folder 2>/dev/null | sorted) || answer=refused
    [ "$answer" = "$(sorted <<<"$expected")" ] ||
        fail "SHA256SUMS listing [$listed] beside [$files]: $answer, not $expected"
done

# What is not a plain file, where a file of the release was.
refused() {
    if release_folder >/dev/null 2>&1; then fail "$1: not refused"; fi
}
rm -rf "$work/out" && mkdir "$work/out"
sums tessalo-1.0.0.tar.gz >"$work/out/SHA256SUMS"
mkdir "$work/out/tessalo-1.0.0.tar.gz"
refused "an earlier release with a folder where a file was"
rmdir "$work/out/tessalo-1.0.0.tar.gz"
ln -s /etc/passwd "$work/out/tessalo-1.0.0.tar.gz"
refused "an earlier release with a link where a file was"
rm "$work/out/tessalo-1.0.0.tar.gz" && ln -s /etc/passwd "$work/out/SHA256SUMS.asc"
refused "an earlier release with a link for its signature"

# The folder itself: a new or empty one is taken, with nothing to replace; links on the way are
# followed, and one that leads nowhere is refused, as is a path through a plain file.
rm -rf "$work/out"
[ -z "$(release_folder)" ] || fail "a new folder: something to replace"
mkdir "$work/out"
[ -z "$(release_folder)" ] || fail "an empty folder: something to replace"
rm -rf "$work/out" && mkdir "$work/empty" && ln -s "$work/empty" "$work/out"
[ -z "$(release_folder)" ] || fail "a link to an empty folder: something to replace"
rm "$work/out" && ln -s "$work/project" "$work/out"
refused "a link to a folder of sources"
rm "$work/out" && ln -s "$work/nowhere" "$work/out"
refused "a link that leads nowhere"
rm "$work/out" && touch "$work/out"
refused "a plain file"
if bash "$source/tools/release_folder.sh" "$work/out/release" >/dev/null 2>&1; then
    fail "a folder below a plain file: not refused"
fi
echo "release folders: new, empty and earlier releases taken; sources, downloads and anything else refused"

# tools/source_tarball.sh writes its tarball only where none is, and nothing else: it refuses a
# tarball of the same name (exit status 2), leaving it and a .tar of the same name as they were.
version=$(sh "$source/tools/project_version.sh")
mkdir "$work/sources"
echo mine >"$work/sources/tessalo-$version.tar.gz"
echo mine >"$work/sources/tessalo-$version.tar"
before=$(state)
status=0
SOURCE_DATE_EPOCH=1 sh "$work/project/tools/source_tarball.sh" "$work/sources" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "tools/source_tarball.sh over a tarball: exit status $status, not 2"
[ "$(state)" = "$before" ] || fail "tools/source_tarball.sh over a tarball: something written"
rm "$work/sources/tessalo-$version.tar.gz"
tarball=$(SOURCE_DATE_EPOCH=1 sh "$work/project/tools/source_tarball.sh" "$work/sources")
[ "$tarball" = "$work/sources/tessalo-$version.tar.gz" ] || fail "tools/source_tarball.sh printed $tarball"
[ "$(ls "$work/sources" | paste -sd ' ')" = "tessalo-$version.tar tessalo-$version.tar.gz" ] ||
    fail "tools/source_tarball.sh: not just its tarball written: $(ls "$work/sources")"
[ "$(cat "$work/sources/tessalo-$version.tar")" = mine ] || fail "tools/source_tarball.sh changed the .tar"
tar -tzf "$tarball" "tessalo-$version/CMakeLists.txt" >/dev/null || fail "$tarball: no sources"
echo "tools/source_tarball.sh: writes its tarball only where none is"
