#!/usr/bin/env bash
# A release folder only ever holds a whole release, the earlier one or the new one, whatever fails
# and wherever an interrupt lands. tools/release.sh runs in a copy of the project whose build step
# is a stand-in writing small files of the release's names; everything after it, the sums, the
# signature, the staging folder and the replacement, is the release's own. A failure is injected
# at each step: a missing or failing tool, a failing build, SIGINT or SIGTERM to the release's
# process group. Until the new release is in place the folder holds the earlier one as it was,
# with nothing left beside it, and the next run takes it; a replacement that itself fails
# half-way leaves a folder that the next run takes and makes whole.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "$*" >&2
    sed 's/^/  | /' "$work/log" >&2 2>/dev/null || true
    exit 1
}

project=$work/project
mkdir "$project"
cp -R "$source/tools" "$source/CMakeLists.txt" "$project"
# The stand-in build: each file of the release, holding its name and the build's label. It can
# fail at the file numbered FAIL_AT, signal its process group with SIGNAL at SIGNAL_AT, make one
# file more, EXTRA, or write the file DROP, as someone else might while the release is built.
cat >"$project/tools/release_build.sh" <<'STANDIN'
#!/usr/bin/env bash
set -euo pipefail
out=${!#}
tools=$(dirname "$0")
n=0
[ -z "${DROP:-}" ] || echo mine >"$DROP"
for name in $(sh "$tools/release_names.sh" "$(sh "$tools/project_version.sh")") ${EXTRA:-}; do
    n=$((n + 1))
    [ "$n" != "${FAIL_AT:-}" ] || exit 1
    [ "$n" != "${SIGNAL_AT:-}" ] || kill "-$SIGNAL" 0
    echo "$name ${LABEL:-new}" >"$out/$name"
done
STANDIN
version() { sed -i "s/^project(tessalo VERSION [0-9.]*/project(tessalo VERSION $1/" "$project/CMakeLists.txt"; }

# Tools on PATH: gpg's stand-in signs with a checksum; stub NAME CODE runs CODE, with $n the
# number of the call, before NAME itself.
mkdir "$work/stubs" "$work/nosum"
cat >"$work/gpg" <<'GPG'
#!/bin/sh
for arg; do
    [ "${previous:-}" != --output ] || output=$arg
    previous=$arg
done
{ echo 'signature of'; cksum <"$arg"; } >"$output"
GPG
chmod +x "$work/gpg"
stub() {
    printf '#!/bin/sh\nn=$(($(cat %s) + 1))\necho $n >%s\n%s\nexec %s "$@"\n' \
        "$work/calls" "$work/calls" "$2" "$(command -v "$1")" >"$work/stubs/$1"
    chmod +x "$work/stubs/$1"
    echo 0 >"$work/calls"
}
unstub() {
    rm -f "$work/stubs"/*
    cp "$work/gpg" "$work/stubs/gpg"
}
unstub
# Every command on PATH but sha256sum.
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
    ln -s "$dir"/* "$work/nosum" 2>/dev/null || true
done
rm "$work/nosum/sha256sum"

# release [FOLDER] [VAR=VALUE...]: tools/release.sh into FOLDER (default: $out), in a process
# group of its own (job control), so that what a stand-in signals reaches the release and not this
# script. Sets $status.
out=$work/releases/out
release() {
    local folder=$out
    case "${1:-}" in /*) folder=$1 && shift ;; esac
    status=0
    set -m
    env -C "$project" PATH="$work/stubs:$PATH" TESSALO_GPG_KEY=check SOURCE_DATE_EPOCH=1 "$@" \
        bash tools/release.sh "$folder" >"$work/log" 2>&1 &
    wait $! || status=$?
    set +m
}
# Every name, kind, mode and content under $work/releases: the folder and what lies beside it.
state() {
    (cd "$work/releases" && find . -printf '%y %m %i %p\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}
# whole WHAT [FOLDER]: FOLDER (default: $out) holds exactly a whole release of version 1.0.0, of
# the build labelled new, signed; nothing lies beside it.
whole() {
    local folder=${2:-$out} names
    names=$(sh "$project/tools/release_names.sh" 1.0.0)
    [ "$(LC_ALL=C ls -A "$folder" | paste -sd ' ')" = \
        "$(printf '%s\n' $names SHA256SUMS SHA256SUMS.asc | LC_ALL=C sort | paste -sd ' ')" ] ||
        fail "$1: not exactly a release's files: $(ls -A "$folder" | paste -sd ' ')"
    (cd "$folder" && sha256sum --check --quiet SHA256SUMS) || fail "$1: SHA256SUMS does not hold"
    [ "$(sed -n 's/ new$//p' "$folder"/tessalo* | LC_ALL=C sort)" = "$(LC_ALL=C sort <<<"$names")" ] ||
        fail "$1: not every file from the new build"
    cmp -s "$folder/SHA256SUMS.asc" <(echo 'signature of' && cksum <"$folder/SHA256SUMS") ||
        fail "$1: SHA256SUMS.asc does not sign SHA256SUMS"
    [ "$(ls -A "${folder%/*}")" = "${folder##*/}" ] || fail "$1: beside the folder: $(ls -A "${folder%/*}" | paste -sd ' ')"
}
# inject WHAT SETTING: a release with SETTING, either VAR=VALUE... or STUB=TOOL:CODE.
inject() {
    if [ "${2%%=*}" = STUB ]; then
        local code=${2#STUB=}
        stub "${code%%:*}" "${code#*:}"
        release
        unstub
    else
        release $2
    fi
}

# The earlier release: version 0.9.0, signed, into a folder that is not there yet, nor its parent.
version 0.9.0
release LABEL=old
[ "$status" -eq 0 ] || fail "the earlier release: exit status $status"
version 1.0.0
cp -a "$out" "$work/earlier"

# Failures before the new release is whole: what, the setting, the exit status. The folder must be
# as it was, to the byte, with nothing beside it; the next run, from there, takes it.
failures=(
    "sha256sum missing|PATH=$work/stubs:$work/nosum|127"
    "sha256sum failing|STUB=sha256sum:exit 1|1"
    "sha256sum failing at its check|STUB=sha256sum:[ \$n -eq 2 ] && exit 1|1"
    "gpg failing|STUB=gpg:exit 2|2"
    "the build failing half-way|FAIL_AT=4|1"
    "the build making a file no release holds|EXTRA=notes.txt|1"
    "SIGINT at the start of the build|SIGNAL=INT SIGNAL_AT=1|130"
    "SIGINT at the end of the build|SIGNAL=INT SIGNAL_AT=7|130"
    "SIGTERM during the build|SIGNAL=TERM SIGNAL_AT=4|143"
    "SIGINT during sha256sum|STUB=sha256sum:kill -INT 0|130"
    "SIGINT during signing|STUB=gpg:kill -INT 0|130"
    "rm failing at the first removal of the replacement|STUB=rm:[ \$n -eq 1 ] && exit 1|1"
)
before=$(state)
for failure in "${failures[@]}"; do
    IFS='|' read -r what setting expected <<<"$failure"
    inject "$what" "$setting"
    [ "$status" -eq "$expected" ] || fail "$what: exit status $status, not $expected"
    [ "$(state)" = "$before" ] || fail "$what: the earlier release is not as it was"
done
release
[ "$status" -eq 0 ] || fail "the release after the failures: exit status $status"
whole "the release after the failures"

# A file of someone else's that appears in the folder while the release is built: the folder is
# taken again before anything in it is replaced, and refused.
rm -rf "$out" && cp -a "$work/earlier" "$out"
before=$(state)
release DROP="$out/notes.txt"
[ "$status" -eq 2 ] || fail "a file written into the folder during the build: exit status $status, not 2"
rm "$out/notes.txt"
[ "$(state)" = "$before" ] || fail "a file written into the folder during the build: the folder changed"

# Failures while the new release takes the earlier one's place. An interrupt cannot stop it; a
# rename or removal that fails leaves files of both, which the next run takes and makes whole.
halfway=(
    "SIGINT at the first rename|STUB=mv:[ \$n -eq 1 ] && kill -INT 0|0"
    "SIGINT at the fifth rename|STUB=mv:[ \$n -eq 5 ] && kill -INT 0|0"
    "SIGTERM at the third removal|STUB=rm:[ \$n -eq 3 ] && kill -TERM 0|0"
    "mv failing at the first rename|STUB=mv:[ \$n -eq 1 ] && exit 1|1"
    "mv failing at the second rename|STUB=mv:[ \$n -eq 2 ] && exit 1|1"
    "mv failing at the last file's rename|STUB=mv:[ \$n -eq 8 ] && exit 1|1"
    "mv failing at the signature's rename|STUB=mv:[ \$n -eq 9 ] && exit 1|1"
    "rm failing at the third removal|STUB=rm:[ \$n -eq 3 ] && exit 1|1"
)
for failure in "${halfway[@]}"; do
    IFS='|' read -r what setting expected <<<"$failure"
    rm -rf "$out" && cp -a "$work/earlier" "$out"
    inject "$what" "$setting"
    [ "$status" -eq "$expected" ] || fail "$what: exit status $status, not $expected"
    if [ "$status" -eq 0 ]; then
        whole "$what"
        continue
    fi
    [ "$(ls -A "$work/releases")" = out ] || fail "$what: beside the folder: $(ls -A "$work/releases" | paste -sd ' ')"
    # Never without SHA256SUMS, nor with a signature of other sums.
    [ -f "$out/SHA256SUMS" ] || fail "$what: no SHA256SUMS"
    [ ! -e "$out/SHA256SUMS.asc" ] ||
        cmp -s "$out/SHA256SUMS.asc" <(echo 'signature of' && cksum <"$out/SHA256SUMS") ||
        fail "$what: SHA256SUMS.asc signs other sums"
    bash "$project/tools/release_folder.sh" "$out" >/dev/null || fail "$what: the folder is refused"
    release
    [ "$status" -eq 0 ] || fail "after $what: the next release: exit status $status"
    whole "after $what, the next release"
done

# A folder that is not there yet: a failure leaves nothing, not even the folders above it.
rm -rf "$work/releases"
inject "a new folder" "STUB=sha256sum:exit 1"
[ "$status" -eq 1 ] && [ ! -e "$work/releases" ] || fail "a new folder: status $status, or left behind"
inject "a new folder" "SIGNAL=INT SIGNAL_AT=3"
[ "$status" -eq 130 ] && [ ! -e "$work/releases" ] || fail "a new folder: status $status, or left behind"
# An empty folder stays the same folder, empty after a failure.
mkdir -p "$out"
before=$(state)
inject "an empty folder" "SIGNAL=INT SIGNAL_AT=5"
[ "$status" -eq 130 ] && [ "$(state)" = "$before" ] || fail "an empty folder: status $status, or changed"
inode=$(stat -c %i "$out")
release
[ "$status" -eq 0 ] && [ "$(stat -c %i "$out")" = "$inode" ] || fail "an empty folder: status $status, or replaced"
whole "an empty folder"
# A link to a folder is followed: the release is written into the folder it leads to.
rm -rf "$work/releases" "$work/elsewhere"
mkdir -p "$work/releases" "$work/elsewhere/out"
ln -s "$work/elsewhere/out" "$work/releases/link"
release "$work/releases/link"
[ "$status" -eq 0 ] && [ -L "$work/releases/link" ] || fail "a link to a folder: status $status, or replaced"
whole "a link to a folder" "$work/elsewhere/out"
echo "release folders: the earlier release as it was at every failure before the new one is whole; every folder left taken"
