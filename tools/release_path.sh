#!/usr/bin/env bash
# Prints the folder that full path argument 1 names: the path the system reaches, every link on
# the way followed, without ".", ".." or doubled slashes; what follows the part that exists is new,
# as written. Refused, with exit status 2 and the reason: a link that leads nowhere, on the way or
# as the folder (the release would go wherever it points); a part of the path that is not a
# folder; a folder on the way that this user cannot look into; a path too long; and with
# --trusted, a folder on the way that another user could change (trusted, release_shell.sh).
case $0 in */*) tools=${0%/*} ;; *) tools=. ;; esac
POSIXLY_CORRECT=1
# shellcheck source=tools/release_shell.sh
. "$tools/release_shell.sh"
set -euo pipefail
export LC_ALL=C
# shellcheck source=tools/release_lib.sh
. "$tools/release_lib.sh"
trust=
[ "$1" != --trusted ] || { trust=yes && shift; }
given=$1

refuse() { echo "release: refusing $given: $*" >&2 && exit 2; }
case "$given" in /*) ;; *) refuse "not a full path" ;; esac

# walk FROM PATH WHOLE sets $walked to the folder PATH leads to from folder FROM ("" for /). With
# WHOLE=whole, the target of a link, all of it must exist (else it returns 1); else what follows
# the part that exists is new.
links=0
walk() {
    local dir=$1 rest=$2 whole=$3 name target new=0
    case "$rest" in /*) dir= ;; esac
    while [ -n "$rest" ]; do
        name=${rest%%/*}
        if [ "$name" = "$rest" ]; then rest=; else rest=${rest#*/}; fi
        case "$name" in
            '' | .) continue ;;
            ..)
                dir=${dir%/*}
                [ "$new" -eq 0 ] || new=$((new - 1))
                continue
                ;;
        esac
        if [ "$new" -gt 0 ]; then
            dir=$dir/$name new=$((new + 1))
            continue
        fi
        [ -x "${dir:-/}" ] || refuse "${dir:-/} cannot be looked into by this user"
        [ -z "$trust" ] || trusted "${dir:-/}" "$name" || refuse "${dir:-/} $why: they could lead the path elsewhere"
        if [ -L "$dir/$name" ]; then
            links=$((links + 1))
            [ "$links" -le 40 ] || refuse "more than 40 links on the way, a loop"
            exactly target readlink -- "$dir/$name"
            walk "$dir" "$target" whole || refuse "$dir/$name is a link to $target, which does not exist"
            dir=$walked
        elif [ -d "$dir/$name" ]; then
            dir=$dir/$name
        elif [ -e "$dir/$name" ]; then
            refuse "$dir/$name is not a folder"
        elif [ "$whole" = whole ]; then
            return 1
        else
            dir=$dir/$name new=1
        fi
    done
    walked=$dir
}
walk "" "$given" new
out=${walked:-/}
# Room for the release's names, where the folder and those above it are made and opened by path.
path_max=$(getconf PATH_MAX /)
[ "${#out}" -le $((path_max - 128)) ] ||
    refuse "it is ${#out} bytes long: the system takes paths of up to $path_max bytes, and the release adds its names"
echo "$out"
