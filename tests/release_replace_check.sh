#!/usr/bin/env bash
# A release folder only ever holds a whole release, the earlier one or the new one, whatever fails,
# wherever an interrupt lands and whatever happens to the folder's path; and a run writes into the
# folder it opened and nowhere else.
#
#   release_replace_check.sh FAMILY
#
# tools/release.sh runs in a copy of the project whose build step is a stand-in writing small files
# of the release's names; everything after it, the sums, the signature and the replacement, is the
# release's own. Each family is a table of named cases; every case that fails is reported, and the
# script exits 1 once all have run; a family that cannot run here (it needs root, a second user, a
# file system that takes chattr, a mount) exits 77 saying why, which CTest reports as skipped.
#   failures   a tool missing or failing, the build failing or signalled, before or during the
#              replacement: the earlier release as it was, to the byte, with its signature
#   signals    a signal during the replacement: the new release whole (no signal stops it)
#   runs       two runs at once, a held lock, a new, empty or linked folder, a file dropped in,
#              GNUPGHOME in the folder
#   moved      the folder or its parent swapped for a link during the build, or as the new
#              SHA256SUMS lands: the run ends in the folder it opened, or stops; no other folder
#              changes
#   immutable  (root) an earlier file made immutable or append-only: the earlier release as it was
#   mounts     (root) a file mounted over an earlier one (EBUSY); a second run through a bind mount
#   full       (root) the folder a small file system: the run stops before anything is touched
#   others     (root, nobody) another user who can write the folder's parent, during the run
#
# Steps are reached by observing them, never by waiting on a clock: the stand-in build, a tool
# standing in for one the release calls (gpg, ls), or a rename or removal of a named
# file by whatever program makes it (tests/release_hook.c, preloaded), fails, signals, or stops
# and says so through a fifo until told to go on. A step that is never reached is a failure: the
# case's name would not be true.
set -euo pipefail
family=${1:-}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(cd "$(mktemp -d)" && pwd -P)
job=
cleanup() {
    [ -z "$job" ] || kill -KILL -- "-$job" 2>/dev/null || true
    grep -o " $work/[^ ]*" /proc/mounts | LC_ALL=C sort -r | xargs -r -n1 umount -l 2>/dev/null || true
    chattr -R -i -a "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
skip() {
    echo "skipped: $family: $*"
    exit 77
}

case $family in
    immutable | mounts | full | others)
        [ "$(id -u)" -eq 0 ] || skip "not run as root: chattr, mounts and another user's moves need root"
        ;;
esac

failed=()
# failed WHAT: counts the case as failed, with the run's output, and goes on.
failed() {
    failed+=("$1")
    echo "FAILED: $1" >&2
    sed 's/^/  | /' "$work/log" >&2 2>/dev/null || true
}

project=$work/project
mkdir "$project"
cp -R "$source/tools" "$source/CMakeLists.txt" "$project"
# The stand-in build: each file of the release, holding its name and the build's label, with PAD
# bytes of x after it. It can fail at the file numbered FAIL_AT, signal its process group with
# SIGNAL at SIGNAL_AT, make one file more, EXTRA, or write the file DROP, as someone else might
# while the release is built; with TEMP_FILE it leaves a temporary file, as lintian does; with
# STALL it stops, says so through the fifo ready and goes on when told through the fifo go.
cat >"$project/tools/release_build.sh" <<'STANDIN'
#!/usr/bin/env bash
set -euo pipefail
out=${!#}
tools=$(dirname "$0")
n=0
[ -z "${DROP:-}" ] || echo mine >"$DROP"
[ -z "${TEMP_FILE:-}" ] || mktemp >/dev/null
if [ -n "${STALL:-}" ]; then
    echo ready >"$STALL/ready"
    read -r _ <"$STALL/go"
fi
for name in $(sh "$tools/release_names.sh" "$(sh "$tools/project_version.sh")") ${EXTRA:-}; do
    n=$((n + 1))
    [ "$n" != "${FAIL_AT:-}" ] || exit 1
    [ "$n" != "${SIGNAL_AT:-}" ] || kill "-$SIGNAL" 0
    {
        echo "$name ${LABEL:-new}"
        [ -z "${PAD:-}" ] || head -c "$PAD" /dev/zero | tr '\0' x
    } >"$out/$name"
done
STANDIN
version() { sed -i "s/^project(tessalo VERSION [0-9.]*/project(tessalo VERSION $1/" "$project/CMakeLists.txt"; }

# gpg's stand-in has one secret key, check, and signs with a checksum; as gpg does, it makes its
# home's keyring when GNUPGHOME names one.
mkdir "$work/stubs" "$work/nogpg"
cat >"$work/gpg" <<'GPG'
#!/bin/sh
[ -z "${GNUPGHOME:-}" ] || { mkdir -p "$GNUPGHOME" && : >>"$GNUPGHOME/pubring.kbx"; }
for arg; do
    case $arg in --list-secret-keys) for key; do :; done && [ "$key" = check ] && exit 0 || exit 2 ;; esac
done
for arg; do
    [ "${previous:-}" != --output ] || output=$arg
    previous=$arg
done
{ echo 'signature of'; cksum <"$arg"; } >"$output"
GPG
chmod +x "$work/gpg"
# The rename or removal of a named file, in any program of the run, broken: RELEASE_HOOK.
${CC:-cc} -shared -fPIC -O2 -o "$work/hook.so" "$source/tests/release_hook.c" -ldl
# stub TOOL NAME ACTION: TOOL, when it acts on a file named NAME (a pattern), notes so in
# $work/reached and then, before acting: fails (ACTION fail); signals its process group (ACTION a
# signal); or acts, then stops until told to go on (ACTION stall).
stub() {
    local real
    real=$(command -v "$1")
    [ "$1" != gpg ] || real=$work/gpg
    cat >"$work/stubs/$1" <<EOF
#!/bin/sh
hit=
for arg; do case "\${arg##*/}" in $2) hit=yes ;; esac; done
[ -n "\$hit" ] || exec "$real" "\$@"
echo "$1 $2" >>"$work/reached"
case "$3" in
    fail) exit 1 ;;
    stall)
        status=0
        "$real" "\$@" || status=\$?
        echo ready >"$work/ready"
        read -r _ <"$work/go"
        exit \$status
        ;;
    *) kill -"$3" 0 ;;
esac
exec "$real" "\$@"
EOF
    chmod +x "$work/stubs/$1"
}
unstub() {
    rm -f "$work/stubs"/* "$work/reached"
    cp "$work/gpg" "$work/stubs/gpg"
}
unstub
# Every command on PATH but gpg.
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
    ln -s "$dir"/* "$work/nogpg" 2>/dev/null || true
done
rm -f "$work/nogpg/gpg"
# The fifos a stalled step speaks through; the test holds both open both ways, so that no side
# blocks on opening one, and reads ready with a limit that only ends a hung run.
mkfifo "$work/ready" "$work/go"
exec 5<>"$work/ready" 6<>"$work/go"

# release [FOLDER] [VAR=VALUE...]: tools/release.sh of the project $from (default: $project) into
# FOLDER (default: $out), in a process group of its own (job control), so that what a stand-in
# signals reaches the release and not this script. Sets $status. start starts it and sets $job;
# with $watched set, the fifo ready says "exited" once the run and all it started are gone.
out=$work/releases/out
start() {
    local folder=$out
    case "${1:-}" in /*) folder=$1 && shift ;; esac
    set -m
    if [ -n "${watched:-}" ]; then
        env -C "${from:-$project}" PATH="$work/stubs:$PATH" TESSALO_GPG_KEY=check SOURCE_DATE_EPOCH=1700000000 \
            "$@" bash tools/release.sh "$folder" >"$work/log" 2>&1 3> >(cat >/dev/null && echo exited >&5) &
    else
        env -C "${from:-$project}" PATH="$work/stubs:$PATH" TESSALO_GPG_KEY=check SOURCE_DATE_EPOCH=1700000000 \
            "$@" bash tools/release.sh "$folder" >"$work/log" 2>&1 &
    fi
    job=$!
    set +m
}
release() {
    start "$@"
    status=0
    wait "$job" || status=$?
    job=
}
# stalled: 0 once the run stops at its stall, 1 if it ended without reaching it ($exited set).
stalled() {
    local line=hung
    read -r -t 600 -u 5 line || true
    case $line in
        ready) return 0 ;;
        exited) exited=yes && return 1 ;;
        *) echo "a run neither stalled nor ended in ten minutes" >&2 && exit 1 ;;
    esac
}
# go: lets a stalled run go on, and waits for its end.
go() {
    echo go >&6
    status=0
    wait "$job" || status=$?
    job=
}
# ended: after a watched run, takes its "exited" from the fifo unless stalled already did.
ended() {
    [ -n "${exited:-}" ] || read -r -t 600 -u 5 _ || true
    exited=
}

# snapshot DIR: every name, kind, mode, inode and content under DIR.
snapshot() {
    (cd "$1" && find . -printf '%y %m %i %p %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}
state() { snapshot "$work/releases"; }
# What a folder holds, in the same order whatever the locale or the order of the folder's entries.
listed() { (cd "$1" && shopt -s nullglob dotglob && printf '%s\n' * | LC_ALL=C sort | paste -sd ' '); }
# whole FOLDER: FOLDER holds exactly a whole release of version 1.0.0, of the build labelled new,
# signed; else says what is wrong in $problem.
whole() {
    local folder=$1 names
    names=$(sh "$project/tools/release_names.sh" 1.0.0)
    problem=
    if [ "$(listed "$folder")" != \
        "$(printf '%s\n' $names SHA256SUMS SHA256SUMS.asc | LC_ALL=C sort | paste -sd ' ')" ]; then
        problem="not exactly a release's files: $(listed "$folder")"
    elif ! (cd "$folder" && sha256sum --check --quiet SHA256SUMS >/dev/null 2>&1); then
        problem="SHA256SUMS does not hold"
    elif [ "$(sed -n 's/ new$//p' "$folder"/tessalo* | LC_ALL=C sort)" != "$(LC_ALL=C sort <<<"$names")" ]; then
        problem="not every file from the new build"
    elif ! cmp -s "$folder/SHA256SUMS.asc" <(echo 'signature of' && cksum <"$folder/SHA256SUMS"); then
        problem="SHA256SUMS.asc does not sign SHA256SUMS"
    fi
    [ -z "$problem" ]
}
# whole_alone WHAT: $out is whole and nothing lies beside it; else counts WHAT as failed.
whole_alone() {
    if ! whole "$out"; then
        failed "$1: $problem"
    elif [ "$(listed "$work/releases")" != out ]; then
        failed "$1: beside the folder: $(listed "$work/releases")"
    else
        return 0
    fi
    return 1
}
# arrange SETTING: sets $settings, the run's environment, for SETTING: VAR=VALUE...; "stub TOOL
# NAME ACTION", which puts the stand-in in place; or "hook CALL NAME ACTION", which breaks the first
# CALL (place: a rename or link making the name; remove) of a file named NAME (a pattern) in any
# program of the run.
arrange() {
    local kind tool name action
    read -r kind tool name action <<<"$1"
    settings=()
    case $kind in
        stub) stub "$tool" "$name" "$action" ;;
        hook)
            case $action in fail | stall | [0-9]*) ;; *) action=$(kill -l "$action") ;; esac
            settings=(LD_PRELOAD="$work/hook.so" RELEASE_HOOK_DIR="$work" RELEASE_HOOK="$tool $name $action")
            ;;
        *) read -ra settings <<<"$1" ;;
    esac
}
# inject SETTING: a release with SETTING (as arrange takes it); a step never reached fails the case
# ($problem says so).
inject() {
    problem=
    arrange "$1"
    release "${settings[@]}"
    case $1 in
        stub* | hook*) [ -e "$work/reached" ] || problem="no ${1#* } in the run: nothing was injected" ;;
    esac
    unstub
}

# The earlier releases, signed: version 0.9.0, whose files the new one removes, made into a folder
# that is not there yet, nor its parent; and version 1.0.0 of another build, whose files the new
# one replaces name for name.
version 0.9.0
release LABEL=old
[ "$status" -eq 0 ] || { failed "the earlier release: exit status $status" && exit 1; }
cp -a "$out" "$work/earlier"
version 1.0.0
rm -rf "$work/releases"
release LABEL=old
[ "$status" -eq 0 ] || { failed "the earlier release of this version: exit status $status" && exit 1; }
cp -a "$out" "$work/same"
# earlier [same]: the folder holds the earlier release (of this version, with "same"), nothing else.
earlier() {
    rm -rf "$work/releases" "$work/other" "$work/opened"
    mkdir "$work/releases"
    cp -a "$work/${1:-earlier}" "$out"
}

# as_was WHAT: the folder and what lies beside it are as they were ($before), or WHAT failed.
as_was() {
    [ "$(state)" = "$before" ] || { failed "$1: the earlier release is not as it was" && return 1; }
}

family_failures() {
    # Failures before the new release is whole, or while it takes the earlier one's place: what,
    # the setting, the exit status. The folder must be as it was, to the byte, with its signature
    # and nothing beside it, so that the next run, from there, makes the new release whole.
    local failures=(
        "gpg missing, a key given|PATH=$work/nogpg|127"
        "gpg failing|stub gpg SHA256SUMS fail|1"
        "the build failing half-way|FAIL_AT=4|1"
        "the build making a file no release holds|EXTRA=notes.txt|1"
        "SIGINT at the start of the build|SIGNAL=INT SIGNAL_AT=1|130"
        "SIGINT at the end of the build|SIGNAL=INT SIGNAL_AT=7|130"
        "SIGTERM during the build|SIGNAL=TERM SIGNAL_AT=4|143"
        "SIGINT during signing|stub gpg * INT|130"
        # Every signal that would end the run ends it as SIGINT does.
        "SIGQUIT during the build|SIGNAL=QUIT SIGNAL_AT=4|131"
        "SIGPIPE at the start of the build|SIGNAL=PIPE SIGNAL_AT=1|141"
        "SIGUSR1 at the end of the build|SIGNAL=USR1 SIGNAL_AT=7|138"
        "SIGALRM during the build|SIGNAL=ALRM SIGNAL_AT=3|142"
        "SIGXFSZ during signing|stub gpg * XFSZ|153"
        "SIGRTMIN+2 during signing|stub gpg * 36|164"
        # The replacement, failing at each of its steps (a move: a rename or a link that makes
        # the name, whether of a new file coming in or of an earlier one going aside): every step
        # done so far is undone.
        # A removal that fails (of a file by any name ending so: an earlier file moved aside is
        # removed under another name), once the new release is in place: the run ends well and
        # says what it left, and the next run leaves the new release whole and nothing beside.
        "a removal of a signature failing|hook remove *SHA256SUMS.asc fail|in place"
        "the first move of SHA256SUMS failing|hook place SHA256SUMS fail|1"
        "the first move of the first file failing|hook place tessalo-1.0.0.tar.gz fail|1"
        "the first move of the last file failing|hook place tessalo-1.0.0-windows-x86.zip fail|1"
        "the first move of SHA256SUMS.asc failing|hook place SHA256SUMS.asc fail|1"
        "a removal of an earlier file failing|hook remove *tessalo-0.9.0-linux-arm64.tar.gz fail|in place"
    )
    local failure what setting expected
    for failure in "${failures[@]}"; do
        IFS='|' read -r what setting expected <<<"$failure"
        earlier
        before=$(state)
        inject "$setting"
        if [ -n "$problem" ]; then
            failed "$what: $problem"
        elif [ "$expected" = "in place" ]; then
            if [ "$status" -ne 0 ] || ! grep -q "which the next run removes" "$work/log"; then
                failed "$what: exit status $status, not 0 saying what is left"
                continue
            fi
            release
            [ "$status" -eq 0 ] || failed "$what, run again: exit status $status"
            [ "$status" -ne 0 ] || whole_alone "$what, run again" || true
        elif [ "$status" -ne "$expected" ]; then
            failed "$what: exit status $status, not $expected"
        else
            as_was "$what" || true
        fi
    done
    release
    [ "$status" -eq 0 ] || failed "the release after the failures: exit status $status"
    [ "$status" -ne 0 ] || whole_alone "the release after the failures" || true
}

family_signals() {
    # Signals while the new release takes the earlier one's place: none stops it, and it is whole.
    local signals=(
        "SIGINT at the first move of SHA256SUMS|hook place SHA256SUMS INT"
        "SIGINT at the first move of a file|hook place tessalo-1.0.0-linux-x86_64.tar.gz INT"
        "SIGTERM at a removal of an earlier file|hook remove *tessalo-0.9.0.tar.gz TERM"
        "SIGQUIT at the first move of SHA256SUMS|hook place SHA256SUMS QUIT"
        "SIGPIPE at the first move of a file|hook place tessalo-1.0.0-linux-x86_64.tar.gz PIPE"
        "SIGUSR1 at a removal of an earlier file|hook remove *tessalo-0.9.0.tar.gz USR1"
        "SIGUSR2 at the first move of SHA256SUMS.asc|hook place SHA256SUMS.asc USR2"
        "SIGRTMIN+2 at the first move of the first file|hook place tessalo-1.0.0.tar.gz 36"
        "SIGTERM at the report, once the release is in place|stub ls * TERM"
        "SIGHUP at the report, once the release is in place|stub ls * HUP"
        # Temporary files of the build's tools, with TMPDIR the folder itself.
        "TMPDIR in the folder|TMPDIR=$out TEMP_FILE=1"
    )
    local signal what setting
    for signal in "${signals[@]}"; do
        IFS='|' read -r what setting <<<"$signal"
        earlier
        inject "$setting"
        if [ -n "$problem" ]; then
            failed "$what: $problem"
        elif [ "$status" -ne 0 ]; then
            failed "$what: exit status $status, not 0"
        else
            whole_alone "$what" || true
        fi
    done
}

family_runs() {
    # A file of someone else's that appears in the folder while the release is built: the folder
    # is taken again before anything in it is replaced, and refused.
    earlier
    before=$(state)
    release DROP="$out/notes.txt"
    if [ "$status" -ne 2 ]; then
        failed "a file written into the folder during the build: exit status $status, not 2"
    else
        rm "$out/notes.txt"
        as_was "a file written into the folder during the build" || true
    fi

    # Two runs at once. The first stops in its build until it is let go. Meanwhile a second run
    # into the same folder, of this project or of another at another version, into a folder
    # beside it, or from the same project into a folder elsewhere, is refused (exit status 2) and
    # changes nothing; then the first ends whole. So is a run while someone else holds the lock.
    earlier
    local project2=$work/project2 second what first
    rm -rf "$project2"
    cp -R "$project" "$project2"
    sed -i "s/^project(tessalo VERSION [0-9.]*/project(tessalo VERSION 1.1.0/" "$project2/CMakeLists.txt"
    watched=yes start STALL="$work"
    first=$job
    if ! stalled; then
        failed "the first of two runs did not reach its build"
        ended
        return
    fi
    mv "$work/log" "$work/log.first"
    before=$(state)
    local seconds=(
        "$project|$out"
        "$project2|$out"
        "$project2|$work/releases/beside"
        "$project|$work/others/out"
    )
    for second in "${seconds[@]}"; do
        from=${second%%|*}
        what="a second run from $from into ${second#*|}"
        release "${second#*|}"
        from=
        if [ "$status" -ne 2 ]; then
            failed "$what: exit status $status, not 2"
        elif ! grep -q "^release: refusing .*: another release is being made .*; run again when it is done" "$work/log"; then
            failed "$what: no clear refusal"
        elif [ "$(state)" != "$before" ] || [ -e "$work/others" ]; then
            failed "$what: something changed"
        fi
    done
    job=$first
    go
    ended
    mv "$work/log.first" "$work/log"
    if [ "$status" -ne 0 ]; then
        failed "the first of two runs: exit status $status"
    else
        whole_alone "the first of two runs" || true
    fi
    before=$(state)
    exec 7<"$work/releases"
    flock 7
    release
    exec 7<&-
    [ "$status" -eq 2 ] && [ "$(state)" = "$before" ] ||
        failed "a run while the lock is held: status $status, or changed"

    # A folder that is not there yet: a failure leaves nothing, not even the folders above it.
    rm -rf "$work/releases"
    inject "stub gpg SHA256SUMS fail"
    [ "$status" -eq 1 ] && [ ! -e "$work/releases" ] || failed "a new folder, gpg failing: status $status, or left behind"
    inject "SIGNAL=INT SIGNAL_AT=3"
    [ "$status" -eq 130 ] && [ ! -e "$work/releases" ] || failed "a new folder, SIGINT: status $status, or left behind"
    # An empty folder stays the same folder, empty after a failure.
    mkdir -p "$out"
    before=$(state)
    inject "SIGNAL=INT SIGNAL_AT=5"
    [ "$status" -eq 130 ] && [ "$(state)" = "$before" ] || failed "an empty folder, SIGINT: status $status, or changed"
    local inode
    inode=$(stat -c %i "$out")
    release
    if [ "$status" -ne 0 ] || [ "$(stat -c %i "$out")" != "$inode" ]; then
        failed "an empty folder: status $status, or replaced"
    else
        whole_alone "an empty folder" || true
    fi
    # A link to a folder is followed: the release is written into the folder it leads to.
    rm -rf "$work/releases" "$work/elsewhere"
    mkdir -p "$work/releases" "$work/elsewhere/out"
    ln -s "$work/elsewhere/out" "$work/releases/link"
    release "$work/releases/link"
    if [ "$status" -ne 0 ] || [ ! -L "$work/releases/link" ]; then
        failed "a link to a folder: status $status, or replaced"
    elif ! whole "$work/elsewhere/out"; then
        failed "a link to a folder: $problem"
    fi

    # gpg's home in the folder, or under it: nothing of gpg's lands there. The run either refuses
    # before building, leaving the folder as it was, or gives gpg a home of its own and makes the
    # release whole.
    local homes=(
        "GNUPGHOME the folder itself|$out|earlier"
        "GNUPGHOME the folder, spelt with a trailing slash|$out/|earlier"
        "GNUPGHOME a folder under the folder|$out/keys|earlier"
        "GNUPGHOME a link to the folder|$work/link-to-out|earlier"
        "GNUPGHOME the folder, a new one|$out|new"
    )
    local home setting folder
    for home in "${homes[@]}"; do
        IFS='|' read -r what setting folder <<<"$home"
        rm -rf "$work/releases" "$work/link-to-out"
        mkdir "$work/releases"
        [ "$folder" = new ] || cp -a "$work/earlier" "$out"
        ln -s "$out" "$work/link-to-out"
        before=$(state)
        release GNUPGHOME="$setting"
        if [ "$status" -eq 2 ]; then
            as_was "$what, refused" || true
        elif [ "$status" -ne 0 ]; then
            failed "$what: exit status $status, neither 2 (refused) nor 0"
        else
            whole_alone "$what" || true
        fi
    done
    rm -f "$work/link-to-out"
}

# opened_or_stopped WHAT OPENED: the folder the run opened, now at OPENED, holds the earlier release
# as it was ($opened_before) and the run failed, or the whole new release and the run succeeded.
opened_or_stopped() {
    if [ "$status" -eq 0 ]; then
        whole "$2" || failed "$1: the run succeeded, but in the folder it opened: $problem"
    elif [ "$(snapshot "$2")" != "$opened_before" ]; then
        failed "$1: the run failed (exit status $status), and the folder it opened changed"
    fi
}

family_moved() {
    # The folder, while the run is under way (a sync tool, a second shell of the user's), moved
    # aside and a link put at its name, to another folder of the user's: one holding an earlier
    # release, or an empty one. Swapped during the build or as the new SHA256SUMS lands. The other
    # folder is left as it was; the run ends in the folder it opened, or stops.
    local swaps=(
        "the folder swapped for a link to an earlier release, during the build|STALL=$work|earlier"
        "the folder swapped for a link to an earlier release, at the first move of SHA256SUMS|hook place SHA256SUMS stall|earlier"
        "the folder swapped for a link to an empty folder, during the build|STALL=$work|empty"
        "the folder swapped for a link to an empty folder, at the first move of SHA256SUMS|hook place SHA256SUMS stall|empty"
        "the parent swapped for a link to a folder holding an earlier release, during the build|STALL=$work|parent"
        "the parent swapped for a link, at the first move of SHA256SUMS|hook place SHA256SUMS stall|parent"
    )
    local swap what setting other other_before
    for swap in "${swaps[@]}"; do
        IFS='|' read -r what setting other <<<"$swap"
        earlier
        mkdir "$work/other"
        [ "$other" = empty ] || cp -a "$work/earlier" "$work/other/out"
        [ "$other" != empty ] || mkdir "$work/other/out"
        other_before=$(snapshot "$work/other")
        opened_before=$(snapshot "$out")
        arrange "$setting"
        watched=yes start "${settings[@]}"
        if ! stalled; then
            status=0
            wait "$job" || status=$?
            job=
            failed "$what: the run ended (exit status $status) before the step named"
            ended
            unstub
            continue
        fi
        if [ "$other" = parent ]; then
            mv "$work/releases" "$work/opened"
            ln -s "$work/other" "$work/releases"
            go
            ended
            unstub
            [ "$(snapshot "$work/other")" = "$other_before" ] ||
                failed "$what: the folder the link leads to changed (exit status $status)"
            opened_or_stopped "$what" "$work/opened/out"
            rm "$work/releases"
        else
            mv "$out" "$work/opened"
            ln -s "$work/other/out" "$out"
            go
            ended
            unstub
            [ "$(snapshot "$work/other")" = "$other_before" ] ||
                failed "$what: the folder the link leads to changed (exit status $status)"
            opened_or_stopped "$what" "$work/opened"
        fi
    done

    # A link made at the name of a folder that is not there yet, during the build: the other
    # folder is left as it was.
    earlier
    rm -rf "$out"
    mkdir "$work/other"
    cp -a "$work/earlier" "$work/other/out"
    other_before=$(snapshot "$work/other")
    what="a link made at a new folder's name during the build"
    watched=yes start STALL="$work"
    if stalled; then
        [ -e "$out" ] || [ -L "$out" ] || ln -s "$work/other/out" "$out"
        go
        ended
        [ "$(snapshot "$work/other")" = "$other_before" ] ||
            failed "$what: the folder the link leads to changed (exit status $status)"
    else
        failed "$what: the run ended before its build"
        ended
    fi
}

family_immutable() {
    [ "$(id -u)" -eq 0 ] || skip "not run as root: chattr +i and +a need root"
    touch "$work/probe"
    chattr +i "$work/probe" 2>/dev/null || skip "the file system of $work takes no chattr +i"
    chattr -i "$work/probe"
    # An earlier release's file, its sums or its signature that no rename or removal can touch:
    # what, the attribute, the file, the earlier release (of another version, or of this one).
    local files=(
        "an earlier file made immutable|+i|tessalo-0.9.0.tar.gz|earlier"
        "an earlier file made append-only|+a|tessalo-0.9.0-windows-x86.zip|earlier"
        "the earlier SHA256SUMS made immutable|+i|SHA256SUMS|earlier"
        "the earlier signature made immutable|+i|SHA256SUMS.asc|earlier"
        "a file the new release renames over made immutable|+i|tessalo_1.0.0_arm64.deb|same"
        "a file the new release renames over made append-only|+a|tessalo-1.0.0-windows-x86.zip|same"
    )
    local file what attribute name which count
    for file in "${files[@]}"; do
        IFS='|' read -r what attribute name which <<<"$file"
        count=${#failed[@]}
        earlier "$which"
        chattr "$attribute" "$out/$name"
        before=$(state)
        release
        if [ "$status" -eq 0 ]; then
            failed "$what: exit status 0, with a file it could not replace"
        elif as_was "$what"; then
            # And so on every later run, while the file stays as it is.
            release
            [ "$status" -ne 0 ] || failed "$what, run again: exit status 0"
            [ "$status" -eq 0 ] || as_was "$what, run again" || true
        fi
        chattr "-${attribute#+}" "$out/$name"
        [ ${#failed[@]} -eq "$count" ] || continue
        release
        [ "$status" -eq 0 ] || failed "$what, the file made plain again: exit status $status"
        [ "$status" -ne 0 ] || whole_alone "$what, the file made plain again" || true
    done
    # The folder itself append-only: no name in it can go, so it is refused before the build,
    # holding an earlier release or nothing.
    local which
    for which in earlier empty; do
        earlier
        [ "$which" = earlier ] || rm -f "$out"/* "$out"/.??*
        chattr +a "$out" 2>/dev/null || skip "the file system of $work takes no chattr +a on a folder"
        before=$(state)
        release
        chattr -a "$out"
        if [ "$status" -ne 2 ] || ! grep -q "append-only" "$work/log"; then
            failed "the folder append-only, $which: exit status $status, not 2 with the reason"
        else
            as_was "the folder append-only, $which" || true
        fi
    done
}

family_mounts() {
    [ "$(id -u)" -eq 0 ] || skip "not run as root: bind mounts need root"
    touch "$work/probe" "$work/probe2"
    mount --bind "$work/probe" "$work/probe2" 2>/dev/null || skip "no bind mount allowed here"
    umount "$work/probe2"
    # A read-only file mounted over a release's file: no rename or removal of it (EBUSY).
    local files=(
        "a file mounted over an earlier file|tessalo-0.9.0-linux-x86_64.tar.gz|earlier"
        "a file mounted over the earlier SHA256SUMS|SHA256SUMS|earlier"
        "a file mounted over the earlier signature|SHA256SUMS.asc|earlier"
        "a file mounted over a file the new release renames over|tessalo_1.0.0_amd64.deb|same"
    )
    echo mine >"$work/readonly"
    local file what name which
    for file in "${files[@]}"; do
        IFS='|' read -r what name which <<<"$file"
        earlier "$which"
        mount --bind -o ro "$work/readonly" "$out/$name"
        before=$(state)
        release
        if [ "$status" -eq 0 ]; then
            failed "$what: exit status 0, with a file it could not replace"
        else
            as_was "$what" || true
        fi
        umount "$out/$name"
    done

    # A second run into the same folder through a bind mount of it, while the first is in its
    # build: refused, and nothing changes.
    earlier
    mkdir -p "$work/bound"
    watched=yes start STALL="$work"
    local first=$job
    if ! stalled; then
        failed "the first of two runs did not reach its build"
        ended
        return
    fi
    mv "$work/log" "$work/log.first"
    mount --bind "$out" "$work/bound"
    before=$(state)
    release "$work/bound"
    umount "$work/bound"
    [ "$status" -eq 2 ] && grep -q "another release is being made" "$work/log" && [ "$(state)" = "$before" ] ||
        failed "a second run through a bind mount of the folder: status $status, or changed"
    job=$first
    go
    ended
    [ "$status" -eq 0 ] || failed "the first of two runs, beside a bind mount: exit status $status"
}

family_full() {
    [ "$(id -u)" -eq 0 ] || skip "not run as root: mounting a file system needs root"
    mkdir "$work/probe"
    mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null || skip "no tmpfs mount allowed here"
    umount "$work/probe"
    # The folder a 64 KiB file system holding an earlier release (nine files of a page each): a new
    # release larger than the file system, or one that fits it but not beside the earlier one. The
    # run stops before anything of the earlier release is touched.
    local sizes=(
        "a new release larger than the file system|20000"
        "a new release that fits, but not beside the earlier one|6000"
    )
    local size what pad
    for size in "${sizes[@]}"; do
        IFS='|' read -r what pad <<<"$size"
        rm -rf "$work/releases"
        mkdir -p "$out"
        mount -t tmpfs -o size=64k,mode=755 tmpfs "$out"
        cp -a "$work/earlier/." "$out"
        before=$(state)
        release PAD="$pad"
        if [ "$status" -eq 0 ]; then
            failed "$what: exit status 0"
        else
            as_was "$what" || true
        fi
        umount "$out"
    done
}

family_others() {
    [ "$(id -u)" -eq 0 ] || skip "not run as root: another user's moves need root to become nobody"
    chmod 711 "$work"
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$work" ||
        skip "nobody cannot reach $work: a folder above it is closed to other users"
    # nobody, who may write the folder's parent (0777), acts while root's run is under way: swaps
    # the folder for a link to root's own folder of an earlier release (0700 above it), or the
    # staging folder for one of nobody's own, or makes a folder at a release file's name. Such a
    # parent is refused before anything is built; a run that went on is let meet the move, to show
    # what it would cost.
    local moves=(
        "nobody swaps the folder for a link to root's earlier release|STALL=$work|swap_folder|$work/releases"
        "nobody swaps the staging folder for a link to root's folder|STALL=$work|swap_stage|$work/releases"
        "nobody makes a folder at a release file's name at the first move of SHA256SUMS|hook place SHA256SUMS stall|folder_at_name|$out"
    )
    local move what setting action open
    mkdir -m 700 "$work/rootonly"
    for move in "${moves[@]}"; do
        IFS='|' read -r what setting action open <<<"$move"
        earlier
        chmod 777 "$open"
        rm -rf "$work/rootonly/out"
        cp -a "$work/earlier" "$work/rootonly/out"
        local root_before
        root_before=$(snapshot "$work/rootonly")
        before=$(state)
        arrange "$setting"
        watched=yes start "${settings[@]}"
        if stalled; then
            as_nobody "$action"
            go
            ended
            unstub
            failed "$what: the run went on in a folder another user can change (exit status $status)"
            [ "$(snapshot "$work/rootonly")" = "$root_before" ] || failed "$what: root's other folder changed"
            continue
        fi
        status=0
        wait "$job" || status=$?
        job=
        ended
        unstub
        if [ "$status" -ne 2 ]; then
            failed "$what: exit status $status, not 2"
        elif ! grep -F "$open" "$work/log" | grep -qi writ; then
            failed "$what: no refusal naming the folder and why"
        else
            as_was "$what" || true
        fi
    done

    # In root's sticky folder (as /tmp is), nobody takes a name on the way to a new folder just
    # before root's run makes it: a link to root's own earlier release at the folder's name, or a
    # folder open to all on the way. The run stops, and leaves nobody's entry and root's folder be.
    mkdir -m 1777 "$work/sticky"
    local races=(
        "nobody puts a link to root's earlier release at the folder's name|out|$work/sticky/out|link_at|$work/sticky/out"
        "nobody makes a folder open to all on the way|new|$work/sticky/new/out|open_folder_at|$work/sticky/new"
    )
    local race name folder taken
    for race in "${races[@]}"; do
        IFS='|' read -r what name folder action taken <<<"$race"
        rm -rf "$work/rootonly/out" "$work/sticky"/*
        cp -a "$work/earlier" "$work/rootonly/out"
        root_before=$(snapshot "$work/rootonly")
        arrange "hook make $name stall"
        watched=yes start "$folder" "${settings[@]}"
        if ! stalled; then
            failed "$what: the run never made $name"
            ended
            continue
        fi
        as_nobody "$action" "$taken"
        go
        ended
        unstub
        [ "$status" -eq 2 ] || failed "$what: exit status $status, not 2"
        [ "$(snapshot "$work/rootonly")" = "$root_before" ] || failed "$what: root's other folder changed"
        [ "$(stat -c %U -- "$taken")" = nobody ] && [ "$(listed "$work/sticky")" = "${taken##*/}" ] ||
            failed "$what: nobody's entry not left as it was: $(listed "$work/sticky")"
        [ -L "$taken" ] || [ -z "$(listed "$taken")" ] || failed "$what: the run made $(listed "$taken") in nobody's folder"
    done
}
# as_nobody MOVE [PATH]: nobody's move, as nobody.
as_nobody() {
    local stage
    case $1 in
        swap_folder)
            setpriv --reuid=nobody --regid=nogroup --clear-groups \
                sh -c 'mv "$1" "$1.mine" && ln -s "$2" "$1"' sh "$out" "$work/rootonly/out"
            ;;
        swap_stage)
            for stage in "$work/releases"/.tessalo-release.*; do
                setpriv --reuid=nobody --regid=nogroup --clear-groups \
                    sh -c 'mv "$1" "$1.mine" && ln -s "$2" "$1"' sh "$stage" "$work/rootonly/out"
            done
            ;;
        link_at)
            setpriv --reuid=nobody --regid=nogroup --clear-groups ln -s "$work/rootonly/out" "$2"
            ;;
        open_folder_at)
            setpriv --reuid=nobody --regid=nogroup --clear-groups mkdir -m 777 "$2"
            ;;
        folder_at_name)
            setpriv --reuid=nobody --regid=nogroup --clear-groups \
                mkdir "$out/tessalo-1.0.0.tar.gz" 2>/dev/null || true
            ;;
    esac
}

case $family in
    failures | signals | runs | moved | immutable | mounts | full | others) "family_$family" ;;
    *)
        echo "usage: release_replace_check.sh failures|signals|runs|moved|immutable|mounts|full|others" >&2
        exit 2
        ;;
esac
if [ ${#failed[@]} -gt 0 ]; then
    echo "${#failed[@]} case(s) of $family failed:" >&2
    printf '  %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "release replacement, $family: every case held"
