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
# A run left waiting by a failed check of two runs at once goes too.
first=
trap '[ -z "$first" ] || kill -- "-$first" 2>/dev/null; ! mountpoint -q "$work/bound" || umount "$work/bound"; rm -rf "$work"' EXIT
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
# file more, EXTRA, or write the file DROP, as someone else might while the release is built; with
# TEMP_FILE it leaves a temporary file, as lintian does; with WAIT_ON it says so through the fifo
# WAIT_ON.ready, then waits until told to go on through WAIT_ON.go.
cat >"$project/tools/release_build.sh" <<'STANDIN'
#!/usr/bin/env bash
set -euo pipefail
out=${!#}
tools=$(dirname "$0")
n=0
[ -z "${DROP:-}" ] || echo mine >"$DROP"
[ -z "${TEMP_FILE:-}" ] || mktemp >/dev/null
if [ -n "${WAIT_ON:-}" ]; then
    echo ready >"$WAIT_ON.ready"
    read -r _ <"$WAIT_ON.go"
fi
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

# release [FOLDER] [VAR=VALUE...]: tools/release.sh of the project $from (default: $project) into
# FOLDER (default: $out), in a process group of its own (job control), so that what a stand-in
# signals reaches the release and not this script. Sets $status. start starts it and sets $job.
out=$work/releases/out
start() {
    local folder=$out
    case "${1:-}" in /*) folder=$1 && shift ;; esac
    set -m
    env -C "${from:-$project}" PATH="$work/stubs:$PATH" TESSALO_GPG_KEY=check SOURCE_DATE_EPOCH=1 \
        "$@" bash tools/release.sh "$folder" >"$work/log" 2>&1 &
    job=$!
    set +m
}
release() {
    start "$@"
    status=0
    wait "$job" || status=$?
}
# Every name, kind, mode and content under $work/releases: the folder and what lies beside it.
state() {
    (cd "$work/releases" && find . -printf '%y %m %i %p\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}
# What a folder holds, in the same order whatever the locale or the order of the folder's entries.
listed() { (cd "$1" && shopt -s nullglob dotglob && printf '%s\n' * | LC_ALL=C sort | paste -sd ' '); }
# whole WHAT [FOLDER]: FOLDER (default: $out) holds exactly a whole release of version 1.0.0, of
# the build labelled new, signed; nothing lies beside it.
whole() {
    local folder=${2:-$out} names
    names=$(sh "$project/tools/release_names.sh" 1.0.0)
    [ "$(listed "$folder")" = \
        "$(printf '%s\n' $names SHA256SUMS SHA256SUMS.asc | LC_ALL=C sort | paste -sd ' ')" ] ||
        fail "$1: not exactly a release's files: $(listed "$folder")"
    (cd "$folder" && sha256sum --check --quiet SHA256SUMS) || fail "$1: SHA256SUMS does not hold"
    [ "$(sed -n 's/ new$//p' "$folder"/tessalo* | LC_ALL=C sort)" = "$(LC_ALL=C sort <<<"$names")" ] ||
        fail "$1: not every file from the new build"
    cmp -s "$folder/SHA256SUMS.asc" <(echo 'signature of' && cksum <"$folder/SHA256SUMS") ||
        fail "$1: SHA256SUMS.asc does not sign SHA256SUMS"
    [ "$(listed "${folder%/*}")" = "${folder##*/}" ] || fail "$1: beside the folder: $(listed "${folder%/*}")"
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
    # Every signal that would end the run ends it as SIGINT does.
    "SIGQUIT during the build|SIGNAL=QUIT SIGNAL_AT=4|131"
    "SIGPIPE at the start of the build|SIGNAL=PIPE SIGNAL_AT=1|141"
    "SIGUSR1 at the end of the build|SIGNAL=USR1 SIGNAL_AT=7|138"
    "SIGALRM during the build|SIGNAL=ALRM SIGNAL_AT=3|142"
    "SIGXFSZ during sha256sum|STUB=sha256sum:kill -XFSZ 0|153"
    "SIGRTMIN+2 during signing|STUB=gpg:kill -36 0|164"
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
    "SIGQUIT at the first rename|STUB=mv:[ \$n -eq 1 ] && kill -QUIT 0|0"
    "SIGPIPE at the fifth rename|STUB=mv:[ \$n -eq 5 ] && kill -PIPE 0|0"
    "SIGUSR1 at the third removal|STUB=rm:[ \$n -eq 3 ] && kill -USR1 0|0"
    "SIGUSR2 at the signature's rename|STUB=mv:[ \$n -eq 9 ] && kill -USR2 0|0"
    "SIGRTMIN+2 at the second rename|STUB=mv:[ \$n -eq 2 ] && kill -36 0|0"
    "SIGTERM once the release is in place|STUB=ls:kill -TERM 0|0"
    "SIGHUP once the release is in place|STUB=ls:kill -HUP 0|0"
    # Temporary files of the build's tools, with TMPDIR the folder itself.
    "TMPDIR in the folder|TMPDIR=$out TEMP_FILE=1|0"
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
    [ "$(listed "$work/releases")" = out ] || fail "$what: beside the folder: $(listed "$work/releases")"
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

# Two runs at once. The first stops in its build until it is let go: it is seen to get there,
# through a fifo, not waited for (the limit only stops a test that hangs). Meanwhile a second run
# into the same folder, of this project or of another at another version, into a folder beside
# it, or from the same project into a folder elsewhere, is refused (exit status 2) and changes
# nothing; then the first ends whole. So is a run while someone else holds the lock.
rm -rf "$out" && cp -a "$work/earlier" "$out"
project2=$work/project2
cp -R "$project" "$project2"
sed -i "s/^project(tessalo VERSION [0-9.]*/project(tessalo VERSION 1.1.0/" "$project2/CMakeLists.txt"
mkfifo "$work/wait.ready" "$work/wait.go"
start WAIT_ON="$work/wait"
first=$job
timeout 600 cat "$work/wait.ready" >/dev/null || fail "the first run did not reach its build"
mv "$work/log" "$work/log.first"
before=$(state)
seconds=(
    "$project|$out"
    "$project2|$out"
    "$project2|$work/releases/beside"
    "$project|$work/others/out"
)
# The same folder through another parent: a bind mount of it, where one can be made.
mkdir "$work/bound"
if mount --bind "$out" "$work/bound" 2>/dev/null; then
    seconds+=("$project2|$work/bound")
else
    echo "skipped, no bind mount allowed here: a second run into the same folder through a bind mount"
fi
for second in "${seconds[@]}"; do
    from=${second%%|*}
    what="a second run from $from into ${second#*|}"
    release "${second#*|}"
    from=
    [ "$status" -eq 2 ] || fail "$what: exit status $status, not 2"
    grep -q "^release.sh: refusing .*: another release is being made .*; run again when it is done" "$work/log" ||
        fail "$what: no clear refusal"
    [ "$(state)" = "$before" ] && [ ! -e "$work/others" ] || fail "$what: something changed"
done
! mountpoint -q "$work/bound" || umount "$work/bound"
timeout 600 sh -c 'echo go >"$1"' sh "$work/wait.go" || fail "the first run did not wait"
status=0
wait "$first" || status=$?
first=
mv "$work/log.first" "$work/log"
[ "$status" -eq 0 ] || fail "the first of two runs: exit status $status"
whole "the first of two runs"
before=$(state)
exec 7<"$work/releases"
flock 7
release
exec 7<&-
[ "$status" -eq 2 ] && [ "$(state)" = "$before" ] || fail "a run while the lock is held: status $status, or changed"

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
