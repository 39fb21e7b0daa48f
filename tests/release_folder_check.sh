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
# could do no harm (its build is a stand-in that only fails): exit status 2, a message saying why,
# and nothing written or built. Each case: the folder, the message, and the caller's settings, as
# the environment (VAR=VALUE...) or a BASH_ENV file's line (BASH_ENV:LINE), that must change
# nothing.
mkdir "$work/project"
cp -R "$source/tools" "$source/src" "$source/CMakeLists.txt" "$work/project"
printf '#!/bin/sh\necho built >"%s/built"\nexit 97\n' "$work" >"$work/project/tools/release_build.sh"
mkdir "$work/downloads"
echo data >"$work/downloads/debian-12.iso"
(cd "$work/downloads" && sha256sum debian-12.iso >SHA256SUMS)
ln -s "$work/nowhere" "$work/dangling"
echo mine >"$work/plainfile"
# A user's file whose name differs from a release's only in case, listed by their own SHA256SUMS.
mkdir "$work/cased"
echo mine >"$work/cased/Tessalo-1.0.0.tar.gz"
(cd "$work/cased" && sha256sum Tessalo-1.0.0.tar.gz >SHA256SUMS)
# An earlier release, and a user's notes beside it.
mkdir "$work/noted"
touch "$work/noted/tessalo-1.0.0.tar.gz" "$work/noted/notes.txt"
(cd "$work/noted" && sha256sum tessalo-1.0.0.tar.gz >SHA256SUMS)
# A folder named tools elsewhere, where a CDPATH could lead; an empty one for build/ to lead to.
mkdir -p "$work/elsewhere/tools" "$work/builds"
ln -s noted "$work/linked"
# A user's folder whose name ends in a newline, beside none of the name without it.
mkdir "$work/"$'mine\n'
echo mine >"$work/"$'mine\n/notes.txt'
long=$work/$(printf '%0200d/' $(seq 21))release
refusals=(
    "src|^release: refusing .*src: it holds .* and is no release"
    "$work/downloads|^release: refusing .*: it holds debian-12.iso, which is no file of a release"
    "$work/dangling|^release: refusing .*: .*/dangling is a link to .*/nowhere, which does not exist"
    "$work/dangling/sub/release|^release: refusing .*: .*/dangling is a link to .*/nowhere, which"
    # Spellings of the same paths.
    "$work/dangling/|^release: refusing .*: .*/dangling is a link to .*/nowhere, which does not exist"
    "$work/dangling/.|^release: refusing .*: .*/dangling is a link to .*/nowhere, which does not exist"
    "$work/downloads/|^release: refusing .*: it holds debian-12.iso, which is no file of a release"
    "$work//downloads/./|^release: refusing .*: it holds debian-12.iso, which is no file of a release"
    "$work/nowhere/../downloads|^release: refusing .*: it holds debian-12.iso, which is no file of a release"
    "$work/plainfile/|^release: refusing .*: .*/plainfile is not a folder"
    "$work/plainfile/.|^release: refusing .*: .*/plainfile is not a folder"
    "$work/plainfile/../release|^release: refusing .*: .*/plainfile is not a folder"
    "$long|^release: refusing .*: it is 4[0-9]* bytes long: the system takes paths of up to"
    "|^release.sh: refusing an empty path"
    # The work folder, reached through a build/ that is a link.
    "build/release-work/release|^release.sh: refusing .*: it lies in the release's own work folder|LINK_BUILD"
    "$work/builds|^release.sh: refusing .*: it holds the release's own work folder|LINK_BUILD"
    # The caller's shell settings.
    "$work/cased|^release: refusing .*: it holds Tessalo-1.0.0.tar.gz, which is no file of a release|BASHOPTS=nocasematch"
    "$work/cased|^release: refusing .*: it holds Tessalo-1.0.0.tar.gz, which is no file of a release|BASH_ENV:shopt -s nocasematch"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|BASH_ENV:GLOBIGNORE=$work/noted/notes.txt"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|SHELLOPTS=noglob"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|BASH_ENV:set -f"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|BASH_ENV:IFS=/"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|BASH_FUNC_paste%%=() { echo '.*'; }"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|CDPATH=$work/elsewhere"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|POSIXLY_CORRECT=1"
    # Functions that would take any name for a release's, kept by settings that undo the undoing:
    # a read that times out, functions standing in for the builtins that remove functions.
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|BASH_ENV:export TMOUT=0.000001; paste() { cat >/dev/null; echo '.*'; }; export -f paste"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|BASH_ENV:unset() { :; }; paste() { cat >/dev/null; echo '.*'; }; export -f unset paste"
    "$work/noted|^release: refusing .*: it holds notes.txt, which is no file of a release|BASH_ENV:.() { :; }; paste() { cat >/dev/null; echo '.*'; }; export -f . paste"
    "$work/linked|^release: refusing .*/noted: it holds notes.txt, which is no file of a release|FUNCNEST=1"
    # A name ending in a newline (written \n here) is that name, not the one without it.
    "$work/mine\n|^: it holds notes.txt and is no release (no SHA256SUMS)"
)
for refusal in "${refusals[@]}"; do
    IFS='|' read -r folder pattern setting <<<"$refusal"
    folder=${folder//'\n'/$'\n'}
    settings=()
    case "$setting" in
        '') ;;
        LINK_BUILD) ln -s "$work/builds" "$work/project/build" ;;
        BASH_ENV:*) echo "${setting#BASH_ENV:}" >"$work/bash_env" && settings=(BASH_ENV="$work/bash_env") ;;
        *) settings=("$setting") ;;
    esac
    before=$(state)
    status=0
    message=$(cd "$work/project" && env "${settings[@]}" bash tools/release.sh "$folder" 2>&1 >/dev/null) ||
        status=$?
    what="tools/release.sh $folder${setting:+ ($setting)}"
    [ "$status" -eq 2 ] || fail "$what: exit status $status, not 2: $message"
    grep -q -- "$pattern" <<<"$message" || fail "$what: no clear refusal: $message"
    [ "$(state)" = "$before" ] || fail "$what: something written before refusing"
    # The rule itself, run on its own, under the same settings.
    if [ ${#settings[@]} -gt 0 ]; then
        status=0
        message=$(cd "$work/project" && env "${settings[@]}" bash tools/release_folder.sh "$folder" 2>&1 >/dev/null) ||
            status=$?
        [ "$status" -eq 2 ] && grep -q -- "$pattern" <<<"$message" ||
            fail "tools/release_folder.sh $folder ($setting): exit status $status: $message"
    fi
    rm -f "$work/bash_env" "$work/project/build"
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

# Messages that name the cause, for what the rule refuses. Each case: code that fills the folder
# (run in it by root; "-": no folder), the user who asks (root or nobody: tools/release_folder.sh;
# nobody-release: tools/release.sh itself), the message, and the folder if not own/out. own/ is
# nobody's; root-owned/ is root's; hidden/ only root may look into.
mkdir -p "$work/own" "$work/root-owned" "$work/hidden"
chmod 755 "$work/root-owned"
chmod 700 "$work/hidden"
messages=(
    "printf '%064d  tessalo-1.0.0.tar.gz\r\n' 0 >SHA256SUMS; touch tessalo-1.0.0.tar.gz|root|: its SHA256SUMS ends line 1 with a carriage return"
    "{ sums tessalo-1.0.0.tar.gz; echo; } >SHA256SUMS; touch tessalo-1.0.0.tar.gz|root|: its SHA256SUMS lists '' on line 2, which is no file"
    "mkdir SHA256SUMS|root|: SHA256SUMS is a directory, not a plain file"
    "mkfifo SHA256SUMS|root|: SHA256SUMS is a fifo, not a plain file"
    "touch $'tessalo-1.0.0.tar.gz\r' SHA256SUMS|root|: it holds .'tessalo-1.0.0.tar.gz.r', which is no file"
    # What this user cannot see is not taken for empty, nor what it cannot read for unreadable.
    "touch debian-12.iso SHA256SUMS SHA256SUMS.asc tessalo-1.0.0.tar.gz; chown -R nobody .; chmod 300 .|nobody|: it cannot be listed by this user"
    "touch debian-12.iso SHA256SUMS SHA256SUMS.asc tessalo-1.0.0.tar.gz; chown -R nobody .; chmod 300 .|nobody-release|: it cannot be listed by this user"
    "touch debian-12.iso SHA256SUMS tessalo-1.0.0.tar.gz; chmod 733 .|nobody|: it cannot be listed by this user"
    "touch debian-12.iso SHA256SUMS tessalo-1.0.0.tar.gz; chmod 733 .|nobody-release|: it cannot be listed by this user"
    "sums tessalo-1.0.0.tar.gz >SHA256SUMS; touch tessalo-1.0.0.tar.gz; chown -R nobody .; chmod 000 SHA256SUMS|nobody|: its SHA256SUMS cannot be read by this user"
    "sums tessalo-1.0.0.tar.gz >SHA256SUMS; touch tessalo-1.0.0.tar.gz|nobody|: it is not writable by this user"
    # Nor what it could not replace: another user's files in a sticky folder (as /tmp is).
    "sums tessalo-1.0.0.tar.gz >SHA256SUMS; touch tessalo-1.0.0.tar.gz; chmod 1777 .|nobody|: SHA256SUMS is another user's, in a sticky folder"
    "sums tessalo-1.0.0.tar.gz >SHA256SUMS; touch tessalo-1.0.0.tar.gz; chmod 1777 .|nobody-release|: SHA256SUMS is another user's, in a sticky folder"
    # Nor what it cannot write beside, or look into on the way.
    "chown nobody .|nobody|/root-owned is not writable by this user, and the staging folder goes there|$work/root-owned/out"
    "-|nobody|/root-owned is not writable by this user|$work/root-owned/new/out"
    ":|nobody|/hidden cannot be looked into by this user|$work/hidden/out"
)
# Another user's cases need root to become nobody, and a work folder that nobody can reach: not
# so where a folder above it is closed to others (a checkout made under umask 077, say).
as_nobody="not run as root"
if [ "$(id -u)" -eq 0 ]; then
    chmod 711 "$work"
    chmod -R a+rX "$work/project"
    chown nobody "$work/own"
    if setpriv --reuid=nobody --regid=nogroup --clear-groups \
        test -x "$work/own" -a -r "$work/project/tools/release_folder.sh"; then
        as_nobody=
    else
        as_nobody="nobody cannot reach $work: a folder above it is closed to other users"
    fi
fi
for case in "${messages[@]}"; do
    IFS='|' read -r code user pattern folder <<<"$case"
    if [ "$user" != root ] && [ -n "$as_nobody" ]; then
        echo "skipped, $as_nobody: as nobody, $code"
        continue
    fi
    folder=${folder:-$work/own/out}
    rm -rf "$folder"
    [ "$code" = - ] || (mkdir -m 755 "$folder" && cd "$folder" && eval "$code")
    before=$(state)
    case "$user" in
        root) command=(bash "$source/tools/release_folder.sh" "$folder") ;;
        nobody) command=(setpriv --reuid=nobody --regid=nogroup --clear-groups
            bash "$work/project/tools/release_folder.sh" "$folder") ;;
        nobody-release) command=(setpriv --reuid=nobody --regid=nogroup --clear-groups
            env -C "$work/project" bash tools/release.sh "$folder") ;;
    esac
    status=0
    message=$("${command[@]}" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] || fail "$user, $code: exit status $status, not 2: $message"
    grep -q -- "$pattern" <<<"$message" || fail "$user, $code: no clear refusal: $message"
    [ "$(state)" = "$before" ] || fail "$user, $code: something written"
    chmod -R u+rwx "$folder" 2>/dev/null || true
done
rm -rf "$work/own/out" "$work/root-owned"/* "$work/hidden"/*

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

# tools/source_tarball.sh writes its tarball only where nothing is, and nothing else. Whatever is
# at the tarball's name, of any kind, is refused (exit status 2) without being opened (a fifo
# would hang it: the limit only stops a test that hangs), and is left as it was, with a .tar of the
# same name; with TMPDIR in a folder that is not there, as on a full disk, a run that did not
# refuse would fail after its start, and its cleanup must not remove what is not its own.
version=$(sh "$source/tools/project_version.sh")
tarball=$work/sources/tessalo-$version.tar.gz
mkdir "$work/sources"
echo mine >"$work/sources/tessalo-$version.tar"
kinds=(
    "a tarball|echo mine >\"\$tarball\""
    "a link to /dev/null|ln -s /dev/null \"\$tarball\""
    "a link that leads nowhere|ln -s nowhere \"\$tarball\""
    "a link to a folder|ln -s \"$work/empty\" \"\$tarball\""
    "a folder|mkdir \"\$tarball\""
    "a fifo|mkfifo \"\$tarball\""
    "a character device|mknod \"\$tarball\" c 1 3"
)
# Each is tried as it is, with TMPDIR a folder that is not there, and with a limit on the size of
# a file, as a full disk would stop the run that went on.
ways=("export TMPDIR=/tmp" "export TMPDIR=$work/nowhere" "ulimit -f 1")
for kind in "${kinds[@]}"; do
    what=${kind%%|*}
    for way in "${ways[@]}"; do
        if ! eval "${kind#*|}" 2>/dev/null; then
            echo "skipped, not allowed to make one here: tools/source_tarball.sh over $what"
            continue
        fi
        before=$(state)
        status=0
        message=$(export SOURCE_DATE_EPOCH=1 && eval "$way" &&
            timeout 300 sh "$work/project/tools/source_tarball.sh" "$work/sources" 2>&1 >/dev/null) ||
            status=$?
        [ "$status" -eq 2 ] || fail "tools/source_tarball.sh over $what, $way: exit status $status, not 2"
        grep -q "^source_tarball.sh: refusing to write .*: it is there already$" <<<"$message" ||
            fail "tools/source_tarball.sh over $what, $way: no clear refusal: $message"
        [ "$(state)" = "$before" ] || fail "tools/source_tarball.sh over $what, $way: something changed"
        rm -rf "$tarball"
    done
done
# Where nothing is, the tarball, and only it, whatever TMPDIR, CDPATH or the folder's name.
mkdir -p "$work/elsewhere/sources" "$work/-"
for setting in TMPDIR="$work/sources" CDPATH="$work/elsewhere" CDPATH=.; do
    tarball=$(cd "$work" && env "$setting" SOURCE_DATE_EPOCH=1 sh "$work/project/tools/source_tarball.sh" sources)
    [ "$tarball" = "$work/sources/tessalo-$version.tar.gz" ] || fail "tools/source_tarball.sh ($setting) printed $tarball"
    [ "$(cd "$work/sources" && printf '%s ' *)" = "tessalo-$version.tar tessalo-$version.tar.gz " ] ||
        fail "tools/source_tarball.sh ($setting): not just its tarball written: $(ls -A "$work/sources")"
    [ "$(cat "$work/sources/tessalo-$version.tar")" = mine ] || fail "tools/source_tarball.sh changed the .tar"
    tar -tzf "$tarball" "tessalo-$version/CMakeLists.txt" >/dev/null || fail "$tarball: no sources"
    rm "$tarball"
done
[ -z "$(ls -A "$work/elsewhere/sources")" ] || fail "tools/source_tarball.sh wrote where CDPATH led"
tarball=$(cd "$work" && SOURCE_DATE_EPOCH=1 sh "$work/project/tools/source_tarball.sh" -)
[ "$tarball" = "$work/-/tessalo-$version.tar.gz" ] || fail "tools/source_tarball.sh into a folder named -: $tarball"
# A folder it may not write into: exit status 2 and the reason, not "there already".
if [ -z "$as_nobody" ]; then
    chmod 755 "$work/-"
    status=0
    message=$(SOURCE_DATE_EPOCH=1 setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sh "$work/project/tools/source_tarball.sh" "$work/-" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && grep -q "^source_tarball.sh: .*: it is there already" <<<"$message" ||
        fail "tools/source_tarball.sh over a tarball, as nobody: $status: $message"
    rm "$work/-/tessalo-$version.tar.gz"
    status=0
    message=$(SOURCE_DATE_EPOCH=1 setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sh "$work/project/tools/source_tarball.sh" "$work/-" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && grep -q "^source_tarball.sh: cannot write .*: Permission denied$" <<<"$message" ||
        fail "tools/source_tarball.sh into a folder not its user's: $status: $message"
else
    echo "skipped, $as_nobody: tools/source_tarball.sh into a folder not its user's"
fi
# A folder whose name ends in a newline is that folder, not the one without it.
rm -f "$work/-"/*
mkdir "$work/"$'-\n'
tarball=$(cd "$work" && SOURCE_DATE_EPOCH=1 sh "$work/project/tools/source_tarball.sh" $'-\n')
[ "$tarball" = "$work/"$'-\n'"/tessalo-$version.tar.gz" ] && [ -z "$(ls -A "$work/-")" ] ||
    fail "tools/source_tarball.sh into a folder named - and a newline: $tarball"
echo "tools/source_tarball.sh: writes its tarball only where nothing is"
