#!/usr/bin/env bash
# The release writes only into a new or empty folder or over an earlier release of Tessalo's, that
# no other user can change, and removes only that release's files: `tools/release.sh src`, a folder
# of downloads with a SHA256SUMS of their own, a link that leads nowhere, a folder another user
# may write, or settings that cannot be used are refused before anything is built, and left as they
# were. tools/source_tarball.sh, run on its own, overwrites nothing.
#
#   release_folder_check.sh FAMILY
#
# Each family is a table of named cases; every case that fails is reported, and the script exits 1
# once all have run; a family that cannot run here exits 77 saying why, which CTest reports as
# skipped.
#   refusals  folders tools/release.sh refuses, however spelt and whatever the caller's shell
#   rules     what tools/release_folder.py --judge takes for an earlier release, and what it refuses
#   settings  SOURCE_DATE_EPOCH, signing files, a working directory that is gone
#   gpg       a key gpg does not have (skipped without gpg)
#   owners    (root) folders another user can change: writable by a group or by all, or another
#             user's, or another user's link in a sticky folder
#   others    (root, nobody) what a user who cannot see, read or write a folder is told
#   tarball   tools/source_tarball.sh writes its tarball only where nothing is
#   device    (root) the same, over a device
set -euo pipefail
family=${1:-}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(cd "$(mktemp -d)" && pwd -P)
cleanup() {
    [ ! -d "$work/gnupg" ] || gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true
    chmod -R u+rwx "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
skip() {
    echo "skipped: $family: $*"
    exit 77
}
failed=()
# failed WHAT: counts the case as failed and goes on.
failed() {
    failed+=("$1")
    echo "FAILED: $1" >&2
}
# Every name, kind, owner, mode, link target and content under the work folder (gpg's home aside).
state() {
    (cd "$work" && find . -path ./gnupg -prune -o -printf '%y %u %m %p %l\n' | LC_ALL=C sort &&
        find . -path ./gnupg -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# A copy of the project, so that a release which did not refuse could do no harm: its build is a
# stand-in that leaves a mark and fails.
mkdir "$work/project"
cp -R "$source/tools" "$source/src" "$source/CMakeLists.txt" "$work/project"
printf '#!/bin/sh\necho built >"%s/built"\nexit 97\n' "$work" >"$work/project/tools/release_build.sh"

# refuses WHAT FOLDER PATTERN [SETTING...]: tools/release.sh FOLDER, run from the project with the
# caller's SETTINGs (VAR=VALUE, or BASH_ENV:LINE for a line of a BASH_ENV file), exits 2 with a
# message matching PATTERN, before building anything or writing anywhere. With $as=nobody it runs
# as nobody; with $tool=judge the rule is run on its own (release_folder.py --judge); with $from=gone it is started
# from a working directory that has been removed.
refuses() {
    local what=$1 folder=$2 pattern=$3 setting status message before
    shift 3
    before=$(state)
    # A time for the release's files, so that a run that went on would not stop at finding none.
    # The limit only ends a run that would hang, as a failure.
    local settings=(SOURCE_DATE_EPOCH=1700000000) command=(timeout 300 bash tools/release.sh "$folder")
    [ "${tool:-}" != judge ] || command=(timeout 300 python3 tools/release_folder.py --judge "$folder")
    for setting; do
        case $setting in
            BASH_ENV:*)
                printf '%s\n' "${setting#BASH_ENV:}" >"$work/bash_env"
                settings+=(BASH_ENV="$work/bash_env")
                ;;
            *) settings+=("$setting") ;;
        esac
    done
    [ "${as:-}" != nobody ] || command=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${command[@]}")
    status=0
    if [ "${from:-}" = gone ]; then
        mkdir "$work/gone"
        message=$(cd "$work/gone" && rmdir "$work/gone" && command=(bash "$work/project/tools/release.sh" "$folder") &&
            env "${settings[@]}" "${command[@]}" 2>&1 >/dev/null) || status=$?
    else
        message=$(cd "$work/project" && env "${settings[@]}" "${command[@]}" 2>&1 >/dev/null) || status=$?
    fi
    rm -f "$work/bash_env"
    if [ "$status" -ne 2 ]; then
        failed "$what: exit status $status, not 2: $message"
    elif ! grep -q -- "$pattern" <<<"$message"; then
        failed "$what: no clear refusal: $message"
    elif [ "$(state)" != "$before" ]; then
        failed "$what: something written or built before refusing"
    fi
    rm -f "$work/built"
}
# accepts WHAT FOLDER: tools/release.sh FOLDER goes on to its build.
accepts() {
    local status=0 message
    message=$(cd "$work/project" && SOURCE_DATE_EPOCH=1700000000 bash tools/release.sh "$2" 2>&1 >/dev/null) || status=$?
    [ -e "$work/built" ] || failed "$1: refused (exit status $status): $message"
    rm -f "$work/built"
}
# sorted: the words of standard input, one a line, sorted, joined by blanks.
sorted() { tr ' ' '\n' | grep . | LC_ALL=C sort | paste -sd ' '; }
# sums NAME...: a SHA256SUMS listing each NAME.
sums() { for f in "$@"; do printf '%064d  %s\n' 0 "$f"; done; }
# earlier FOLDER: FOLDER made anew, holding an earlier release.
earlier() {
    rm -rf "$1"
    mkdir -p "$1"
    touch "$1/tessalo-1.0.0.tar.gz"
    (cd "$1" && sha256sum tessalo-1.0.0.tar.gz >SHA256SUMS)
}

family_refusals() {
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
    earlier "$work/noted"
    touch "$work/noted/notes.txt"
    # A folder named tools elsewhere, where a CDPATH could lead; an empty one for build/ to lead to.
    mkdir -p "$work/elsewhere/tools" "$work/builds"
    ln -s noted "$work/linked"
    # A user's folder whose name ends in a newline, beside none of the name without it.
    mkdir "$work/"$'mine\n'
    echo mine >"$work/"$'mine\n/notes.txt'
    local long
    long=$work/$(printf '%0200d/' $(seq 21))release

    local iso="^release: refusing .*: it holds debian-12.iso, which is no file of a release"
    local dangling="^release: refusing .*: .*/dangling is a link to .*/nowhere, which does not exist"
    local plain="^release: refusing .*: .*/plainfile is not a folder"
    refuses "the project's sources" src "^release: refusing .*src: it holds .* and is no release"
    refuses "a folder of downloads" "$work/downloads" "$iso"
    refuses "a link that leads nowhere" "$work/dangling" "$dangling"
    refuses "a folder below a link that leads nowhere" "$work/dangling/sub/release" "$dangling"
    # Spellings of the same paths.
    refuses "a link that leads nowhere, with a trailing slash" "$work/dangling/" "$dangling"
    refuses "a link that leads nowhere, with /." "$work/dangling/." "$dangling"
    refuses "downloads, with a trailing slash" "$work/downloads/" "$iso"
    refuses "downloads, with // and /./" "$work//downloads/./" "$iso"
    refuses "downloads, through nowhere/.." "$work/nowhere/../downloads" "$iso"
    refuses "a plain file, with a trailing slash" "$work/plainfile/" "$plain"
    refuses "a plain file, with /." "$work/plainfile/." "$plain"
    refuses "a folder beside a plain file, through it" "$work/plainfile/../release" "$plain"
    refuses "a path too long" "$long" "^release: refusing .*: it is 4[0-9]* bytes long: the system takes paths of up to"
    refuses "an empty path" "" "^release: refusing .*: an empty path"
    # Folders made on the way to a name the system does not take are removed again.
    refuses "a name too long, below new folders" "$work/new/a/$(printf 'n%.0s' $(seq 300))" "File name too long"
    # A name ending in a newline is that name, not the one without it.
    refuses "a folder whose name ends in a newline" "$work/"$'mine\n' "^: it holds notes.txt and is no release (no SHA256SUMS)"
    # The work folder, reached through a build/ that is a link.
    ln -s "$work/builds" "$work/project/build"
    refuses "the work folder, through build/ a link" build/release-work/release \
        "^release: refusing .*: it lies in the release's own work folder"
    refuses "the folder holding the work folder, build/ a link to it" "$work/builds" \
        "^release: refusing .*: it holds the release's own work folder"
    rm "$work/project/build"

    # The caller's shell settings, which change nothing: the release refuses.
    local cased="^release: refusing .*: it holds Tessalo-1.0.0.tar.gz, which is no file of a release"
    local notes="^release: refusing .*: it holds notes.txt, which is no file of a release"
    local shells=(
        "nocasematch in BASHOPTS|$work/cased|$cased|BASHOPTS=nocasematch"
        "nocasematch set in BASH_ENV|$work/cased|$cased|BASH_ENV:shopt -s nocasematch"
        "GLOBIGNORE naming the notes|$work/noted|$notes|BASH_ENV:GLOBIGNORE=$work/noted/notes.txt"
        "noglob in SHELLOPTS|$work/noted|$notes|SHELLOPTS=noglob"
        "set -f in BASH_ENV|$work/noted|$notes|BASH_ENV:set -f"
        "IFS=/ in BASH_ENV|$work/noted|$notes|BASH_ENV:IFS=/"
        "paste an exported function|$work/noted|$notes|BASH_FUNC_paste%%=() { echo '.*'; }"
        "CDPATH leading elsewhere|$work/noted|$notes|CDPATH=$work/elsewhere"
        "POSIXLY_CORRECT|$work/noted|$notes|POSIXLY_CORRECT=1"
        # Functions that would take any name for a release's, kept by settings that undo the
        # undoing: a read that times out, functions standing in for the builtins that remove
        # functions.
        "a read that times out|$work/noted|$notes|BASH_ENV:export TMOUT=0.000001; paste() { cat >/dev/null; echo '.*'; }; export -f paste"
        "unset a function|$work/noted|$notes|BASH_ENV:unset() { :; }; paste() { cat >/dev/null; echo '.*'; }; export -f unset paste"
        "dot a function|$work/noted|$notes|BASH_ENV:.() { :; }; paste() { cat >/dev/null; echo '.*'; }; export -f . paste"
        "FUNCNEST=1, through a link|$work/linked|^release: refusing .*/noted: it holds notes.txt, which is no file of a release|FUNCNEST=1"
    )
    local shell what folder pattern setting
    for shell in "${shells[@]}"; do
        IFS='|' read -r what folder pattern setting <<<"$shell"
        refuses "$what" "$folder" "$pattern" "$setting"
    done
}

family_rules() {
    # The folder rule, case by case: what it prints is what a release would replace. Each case:
    # what SHA256SUMS lists ("-": no SHA256SUMS), the files beside it, and the sorted answer
    # ("refused").
    local v100 v0912
    v100="tessalo-1.0.0.tar.gz tessalo_1.0.0_amd64.deb tessalo_1.0.0_arm64.deb \
tessalo-1.0.0-linux-x86_64.tar.gz tessalo-1.0.0-linux-arm64.tar.gz \
tessalo-1.0.0-windows-x86_64.zip tessalo-1.0.0-windows-x86.zip"
    v0912=${v100//1.0.0/0.9.12}
    local cases=(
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
    local case listed files expected answer f
    for case in "${cases[@]}"; do
        IFS='|' read -r listed files expected <<<"$case"
        rm -rf "$work/out" && mkdir "$work/out"
        [ "$listed" = - ] || sums $listed >"$work/out/SHA256SUMS"
        for f in $files; do touch "$work/out/$f"; done
        answer=$(python3 "$source/tools/release_folder.py" --judge "$work/out" 2>/dev/null | sorted) || answer=refused
        [ "$answer" = "$(sorted <<<"$expected")" ] ||
            failed "SHA256SUMS listing [$listed] beside [$files]: $answer, not $expected"
    done

    # What is not a plain file, where a file of the release was, and SHA256SUMS that sha256sum did
    # not write: the rule says which and why.
    local out=$work/out rule=judge
    earlier "$out" && rm "$out/tessalo-1.0.0.tar.gz" && mkdir "$out/tessalo-1.0.0.tar.gz"
    tool=$rule refuses "a folder where a file of the release was" "$out" ": tessalo-1.0.0.tar.gz is a directory, not a plain file"
    earlier "$out" && ln -sf /etc/passwd "$out/tessalo-1.0.0.tar.gz"
    tool=$rule refuses "a link where a file of the release was" "$out" ": tessalo-1.0.0.tar.gz is a symbolic link, not a plain file"
    earlier "$out" && ln -s /etc/passwd "$out/SHA256SUMS.asc"
    tool=$rule refuses "a link for the signature" "$out" ": SHA256SUMS.asc is a symbolic link, not a plain file"
    earlier "$out" && printf '%064d  tessalo-1.0.0.tar.gz\r\n' 0 >"$out/SHA256SUMS"
    tool=$rule refuses "SHA256SUMS with a carriage return" "$out" ": its SHA256SUMS ends line 1 with a carriage return"
    earlier "$out" && echo >>"$out/SHA256SUMS"
    tool=$rule refuses "SHA256SUMS with an empty line" "$out" ": its SHA256SUMS lists '' on line 2, which is no file"
    earlier "$out" && rm "$out/SHA256SUMS" && mkdir "$out/SHA256SUMS"
    tool=$rule refuses "SHA256SUMS a folder" "$out" ": SHA256SUMS is a directory, not a plain file"
    earlier "$out" && rm "$out/SHA256SUMS" && mkfifo "$out/SHA256SUMS"
    tool=$rule refuses "SHA256SUMS a fifo" "$out" ": SHA256SUMS is a fifo, not a plain file"
    earlier "$out" && touch "$out/"$'tessalo-1.0.0.tar.gz\r'
    tool=$rule refuses "a release's name with a carriage return" "$out" ": it holds .'tessalo-1.0.0.tar.gz.r', which is no file"

    # The folder itself: a new or empty one is taken, with nothing to replace; links on the way
    # are followed, and one that leads nowhere is refused, as is a path through a plain file.
    mkdir -p "$work/empty" "$work/sources"
    cp -R "$work/project/src" "$work/sources"
    local folders=(
        "a new folder|new|"
        "an empty folder|empty|"
        "a link to an empty folder|link $work/empty|"
        "a link to a folder of sources|link $work/sources|refused"
        "a link that leads nowhere|link $work/nowhere|refused"
        "a plain file|file|refused"
        "a folder below a plain file|below a file|refused"
    )
    local folder what kind target
    for folder in "${folders[@]}"; do
        IFS='|' read -r what kind expected <<<"$folder"
        rm -rf "$out"
        target=$out
        case $kind in
            empty) mkdir "$out" ;;
            link*) ln -s "${kind#link }" "$out" ;;
            file) touch "$out" ;;
            below*) touch "$out" && target=$out/release ;;
        esac
        answer=$(python3 "$source/tools/release_folder.py" --judge "$target" 2>/dev/null) || answer=refused
        [ "$answer" = "$expected" ] || failed "$what: ${answer:-taken}, not ${expected:-taken}"
    done
}

family_settings() {
    # Settings that cannot be used, found before the build: SOURCE_DATE_EPOCH not a whole number of
    # seconds as `date +%s` prints it, signing files that are not there or not files.
    # The folder is new: nothing is made of it.
    local new=$work/new/release
    local epoch="SOURCE_DATE_EPOCH"
    refuses "SOURCE_DATE_EPOCH=abc" "$new" "$epoch" SOURCE_DATE_EPOCH=abc
    refuses "SOURCE_DATE_EPOCH=1700000000.5" "$new" "$epoch" SOURCE_DATE_EPOCH=1700000000.5
    refuses "SOURCE_DATE_EPOCH=0x10" "$new" "$epoch" SOURCE_DATE_EPOCH=0x10
    refuses "SOURCE_DATE_EPOCH=+1" "$new" "$epoch" SOURCE_DATE_EPOCH=+1
    refuses "SOURCE_DATE_EPOCH with a blank before" "$new" "$epoch" "SOURCE_DATE_EPOCH= 1"
    refuses "SOURCE_DATE_EPOCH with a newline after" "$new" "$epoch" SOURCE_DATE_EPOCH=$'1\n'
    refuses "SOURCE_DATE_EPOCH beyond 64 bits" "$new" "$epoch" SOURCE_DATE_EPOCH=99999999999999999999

    touch "$work/cert.pem" "$work/key.pem" "$work/pass"
    mkdir "$work/folder.pem"
    local cert=TESSALO_AUTHENTICODE_CERT key=TESSALO_AUTHENTICODE_KEY pass=TESSALO_AUTHENTICODE_PASSFILE
    refuses "the certificate not there" "$new" "$work/missing.pem" "$cert=$work/missing.pem" "$key=$work/key.pem"
    refuses "the key not there" "$new" "$work/missing.pem" "$cert=$work/cert.pem" "$key=$work/missing.pem"
    refuses "the passphrase's file not there" "$new" "$work/missing" "$cert=$work/cert.pem" "$key=$work/key.pem" "$pass=$work/missing"
    refuses "the certificate a folder" "$new" "$work/folder.pem" "$cert=$work/folder.pem" "$key=$work/key.pem"
    ln -s nowhere "$work/dangling.pem"
    refuses "the key a link that leads nowhere" "$new" "$work/dangling.pem" "$cert=$work/cert.pem" "$key=$work/dangling.pem"

    # A relative folder, given from a working directory that was removed meanwhile: no folder is
    # made in its place.
    from=gone refuses "a relative folder, from a removed working directory" release "working directory"
    from=gone refuses "./release/, from a removed working directory" ./release/ "working directory"
    from=gone refuses "a folder in a new folder, from a removed working directory" new/release "working directory"
}

family_gpg() {
    # A gpg key gpg does not have, found before the build, wherever HOME leads gpg.
    command -v gpg >/dev/null || skip "gpg is not installed: these rows need it"
    local new=$work/new/release
    mkdir -m 700 "$work/gnupg"
    refuses "a gpg key gpg does not have" "$new" "no-such-key@example.org" \
        GNUPGHOME="$work/gnupg" TESSALO_GPG_KEY=no-such-key@example.org
    # A relative HOME is a folder below /, where gpg runs, whether it is there or not.
    refuses "a gpg key, HOME relative" "$new" "no-such-key@example.org" \
        GNUPGHOME= HOME=home/user TESSALO_GPG_KEY=no-such-key@example.org
    refuses "a gpg key, HOME a relative name" "$new" "no-such-key@example.org" \
        GNUPGHOME= HOME=g TESSALO_GPG_KEY=no-such-key@example.org
}

family_owners() {
    [ "$(id -u)" -eq 0 ] || skip "not run as root: another user's folders and links need root to make"
    # Folders another user can change, on the way to the folder or the folder itself, are refused
    # with the folder and the reason; a sticky folder (as /tmp is) is not, unless what lies in it on
    # the way is another user's.
    earlier "$work/open/out" && chmod 777 "$work/open"
    refuses "a parent writable by every user" "$work/open/out" "$work/open\b.*writ"
    refuses "a new folder in a parent writable by every user" "$work/open/new" "$work/open\b.*writ"
    earlier "$work/open2/a/out" && chmod 777 "$work/open2"
    refuses "a folder two above writable by every user" "$work/open2/a/out" "$work/open2\b.*writ"
    earlier "$work/grouped/out" && chgrp nogroup "$work/grouped" && chmod 775 "$work/grouped"
    refuses "a parent writable by another group" "$work/grouped/out" "$work/grouped\b.*writ"
    earlier "$work/mine/out" && chmod 777 "$work/mine/out"
    refuses "the folder writable by every user" "$work/mine/out" "$work/mine/out\b.*writ"
    earlier "$work/mine/sticky" && chmod 1777 "$work/mine/sticky"
    refuses "the folder sticky and writable by every user" "$work/mine/sticky" "$work/mine/sticky\b.*writ"
    earlier "$work/mine/group" && chgrp nogroup "$work/mine/group" && chmod 775 "$work/mine/group"
    refuses "the folder writable by another group" "$work/mine/group" "$work/mine/group\b.*writ"
    earlier "$work/theirs" && chown -R nobody "$work/theirs"
    refuses "a folder owned by another user" "$work/theirs" "$work/theirs"
    mkdir -m 1777 "$work/sticky"
    earlier "$work/rootrel"
    ln -s "$work/rootrel" "$work/sticky/out" && chown -h nobody "$work/sticky/out"
    refuses "another user's link at the folder's name, in a sticky folder" "$work/sticky/out" "$work/sticky/out"
    ln -s "$work" "$work/sticky/via" && chown -h nobody "$work/sticky/via"
    refuses "another user's link on the way, in a sticky folder" "$work/sticky/via/rootrel" "$work/sticky/via"
    earlier "$work/sticky/theirs" && chown -R nobody "$work/sticky/theirs"
    refuses "another user's folder, in a sticky folder" "$work/sticky/theirs" "$work/sticky/theirs"
    earlier "$work/sticky/mine"
    accepts "root's own folder, in a sticky folder" "$work/sticky/mine"
    ln -s "$work/rootrel" "$work/sticky/link"
    accepts "root's own link, in a sticky folder" "$work/sticky/link"
}

family_others() {
    [ "$(id -u)" -eq 0 ] || skip "not run as root: another user's cases need root to become nobody"
    # nobody must reach the work folder: not so where a folder above it is closed to others (a
    # checkout made under umask 077, say).
    chmod 711 "$work"
    chmod -R a+rX "$work/project"
    mkdir -p "$work/own" "$work/root-owned" "$work/hidden"
    chown nobody "$work/own"
    chmod 755 "$work/root-owned"
    chmod 700 "$work/hidden"
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        test -x "$work/own" -a -r "$work/project/tools/release_folder.py" ||
        skip "nobody cannot reach $work: a folder above it is closed to other users"
    # What this user cannot see is not taken for empty, nor what it cannot read for unreadable;
    # nor what it could not replace (another user's files in a sticky folder, as /tmp is); nor
    # what it cannot write beside, or look into on the way. Each refused by the rule on its own
    # and, for the first of each kind, by the release.
    local out=$work/own/out rule=judge
    fill() {
        rm -rf "$out" && mkdir -m 755 "$out"
        touch "$out/debian-12.iso" "$out/SHA256SUMS" "$out/SHA256SUMS.asc" "$out/tessalo-1.0.0.tar.gz"
    }
    fill && chown -R nobody "$out" && chmod 300 "$out"
    as=nobody tool=$rule refuses "a folder its user may write but not list" "$out" ": it cannot be listed by this user"
    as=nobody refuses "a folder its user may write but not list, to the release" "$out" ": it cannot be listed by this user"
    fill && rm "$out/SHA256SUMS.asc" && chmod 733 "$out"
    as=nobody tool=$rule refuses "root's folder open to writing, not to listing" "$out" ": it cannot be listed by this user"
    as=nobody refuses "root's folder open to writing, not to listing, to the release" "$out" ": it cannot be listed by this user"
    earlier "$out" && chown -R nobody "$out" && chmod 000 "$out/SHA256SUMS"
    as=nobody tool=$rule refuses "a SHA256SUMS its user cannot read" "$out" ": its SHA256SUMS cannot be read by this user"
    earlier "$out"
    as=nobody tool=$rule refuses "root's folder, to nobody" "$out" ": it is not writable by this user"
    earlier "$out" && chmod 1777 "$out"
    # Sticky or not: the folder is refused before its files, each its owner's alone, are judged.
    as=nobody tool=$rule refuses "root's files in a sticky folder" "$out" ": it can be written by other users (mode 1777), sticky or not"
    as=nobody refuses "root's files in a sticky folder, to the release" "$out" ": it can be written by other users (mode 1777), sticky or not"
    # Its own folder in root's is taken: the release's work is all done inside the folder.
    mkdir -m 755 "$work/root-owned/out" && chown nobody "$work/root-owned/out"
    local status=0
    setpriv --reuid=nobody --regid=nogroup --clear-groups timeout 300 \
        python3 "$work/project/tools/release_folder.py" --judge "$work/root-owned/out" >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] || failed "a folder of its own in root's folder: refused (exit status $status)"
    as=nobody tool=$rule refuses "a new folder in root's folder" "$work/root-owned/new/out" "/root-owned is not writable by this user"
    mkdir -m 755 "$work/hidden/out"
    as=nobody tool=$rule refuses "a folder below one it cannot look into" "$work/hidden/out" "/hidden cannot be looked into by this user"

    # tools/source_tarball.sh, as nobody: a tarball there is refused as there already; a folder it
    # may not write into, with the reason.
    local version message
    version=$(sh "$source/tools/project_version.sh")
    mkdir -m 755 "$work/-"
    touch "$work/-/tessalo-$version.tar.gz"
    status=0
    message=$(SOURCE_DATE_EPOCH=1700000000 setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sh "$work/project/tools/source_tarball.sh" "$work/-" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && grep -q "^source_tarball.sh: .*: it is there already" <<<"$message" ||
        failed "tools/source_tarball.sh over a tarball, as nobody: $status: $message"
    rm "$work/-/tessalo-$version.tar.gz"
    status=0
    message=$(SOURCE_DATE_EPOCH=1700000000 setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sh "$work/project/tools/source_tarball.sh" "$work/-" 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] && grep -q "^source_tarball.sh: cannot write .*: Permission denied$" <<<"$message" ||
        failed "tools/source_tarball.sh into a folder not its user's: $status: $message"
}

# at KIND PATH: makes an entry of KIND at PATH.
at() {
    case $1 in
        "a tarball") echo mine >"$2" ;;
        "a link to /dev/null") ln -s /dev/null "$2" ;;
        "a link that leads nowhere") ln -s nowhere "$2" ;;
        "a link to a folder") ln -s "$work/empty" "$2" ;;
        "a folder") mkdir "$2" ;;
        "a fifo") mkfifo "$2" ;;
        "a character device") mknod "$2" c 1 3 ;;
    esac
}
# over KIND...: tools/source_tarball.sh, with an entry of each KIND at its tarball's name, is refused
# (exit status 2) without opening it (a fifo would hang it: the limit only stops a test that
# hangs), and the entry, and a .tar of the same name, are left as they were: tried as it is, with
# TMPDIR a folder that is not there, and with a limit on the size of a file, as a full disk would
# stop a run that went on (its cleanup must not remove what is not its own).
over() {
    local version tarball kind way status message before
    version=$(sh "$source/tools/project_version.sh")
    tarball=$work/sources/tessalo-$version.tar.gz
    mkdir -p "$work/sources" "$work/empty"
    echo mine >"$work/sources/tessalo-$version.tar"
    for kind; do
        for way in "TMPDIR=/tmp" "TMPDIR=$work/nowhere" "ulimit -f 1"; do
            at "$kind" "$tarball"
            before=$(state)
            status=0
            message=$(
                export SOURCE_DATE_EPOCH=1700000000
                case $way in TMPDIR=*) export TMPDIR="${way#TMPDIR=}" ;; *) ulimit -f 1 ;; esac
                timeout 300 sh "$work/project/tools/source_tarball.sh" "$work/sources" 2>&1 >/dev/null
            ) || status=$?
            if [ "$status" -ne 2 ]; then
                failed "tools/source_tarball.sh over $kind, $way: exit status $status, not 2"
            elif ! grep -q "^source_tarball.sh: refusing to write .*: it is there already$" <<<"$message"; then
                failed "tools/source_tarball.sh over $kind, $way: no clear refusal: $message"
            elif [ "$(state)" != "$before" ]; then
                failed "tools/source_tarball.sh over $kind, $way: something changed"
            fi
            rm -rf "$tarball"
        done
    done
}

family_tarball() {
    over "a tarball" "a link to /dev/null" "a link that leads nowhere" "a link to a folder" "a folder" "a fifo"
    # Where nothing is, the tarball, and only it, whatever TMPDIR, CDPATH or the folder's name.
    local version tarball setting
    version=$(sh "$source/tools/project_version.sh")
    mkdir -p "$work/elsewhere/sources" "$work/-"
    for setting in TMPDIR="$work/sources" CDPATH="$work/elsewhere" CDPATH=.; do
        tarball=$(cd "$work" && env "$setting" SOURCE_DATE_EPOCH=1700000000 sh "$work/project/tools/source_tarball.sh" sources)
        if [ "$tarball" != "$work/sources/tessalo-$version.tar.gz" ]; then
            failed "tools/source_tarball.sh ($setting) printed $tarball"
        elif [ "$(cd "$work/sources" && printf '%s ' *)" != "tessalo-$version.tar tessalo-$version.tar.gz " ]; then
            failed "tools/source_tarball.sh ($setting): not just its tarball written: $(ls -A "$work/sources")"
        elif [ "$(cat "$work/sources/tessalo-$version.tar")" != mine ]; then
            failed "tools/source_tarball.sh ($setting) changed the .tar"
        elif ! tar -tzf "$tarball" "tessalo-$version/CMakeLists.txt" >/dev/null; then
            failed "tools/source_tarball.sh ($setting): no sources in $tarball"
        fi
        rm -f "$work/sources/tessalo-$version.tar.gz"
    done
    [ -z "$(ls -A "$work/elsewhere/sources")" ] || failed "tools/source_tarball.sh wrote where CDPATH led"
    tarball=$(cd "$work" && SOURCE_DATE_EPOCH=1700000000 sh "$work/project/tools/source_tarball.sh" -)
    [ "$tarball" = "$work/-/tessalo-$version.tar.gz" ] || failed "tools/source_tarball.sh into a folder named -: $tarball"
    # A folder whose name ends in a newline is that folder, not the one without it.
    rm -f "$work/-"/*
    mkdir "$work/"$'-\n'
    tarball=$(cd "$work" && SOURCE_DATE_EPOCH=1700000000 sh "$work/project/tools/source_tarball.sh" $'-\n')
    [ "$tarball" = "$work/"$'-\n'"/tessalo-$version.tar.gz" ] && [ -z "$(ls -A "$work/-")" ] ||
        failed "tools/source_tarball.sh into a folder named - and a newline: $tarball"
}

family_device() {
    [ "$(id -u)" -eq 0 ] || skip "not run as root: a device node needs root to make"
    mknod "$work/probe" c 1 3 2>/dev/null || skip "no device node may be made here"
    rm "$work/probe"
    over "a character device"
}

case $family in
    refusals | rules | settings | gpg | owners | others | tarball | device) "family_$family" ;;
    *)
        echo "usage: release_folder_check.sh refusals|rules|settings|gpg|owners|others|tarball|device" >&2
        exit 2
        ;;
esac
if [ ${#failed[@]} -gt 0 ]; then
    echo "${#failed[@]} case(s) of $family failed:" >&2
    printf '  %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "release folders, $family: every case held"
