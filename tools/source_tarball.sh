#!/bin/sh
# Writes the source as tessalo-<version>.tar.gz into folder argument 1 and prints its path. An
# entry of that name already there, of any kind, is refused (exit status 2) without being opened,
# and nothing else in the folder is touched, whatever fails or whatever signal comes. From git,
# the last commit as `git archive` gives it (it says when there are uncommitted changes); without
# git, the tree as it stands, build/ left out; the same sources give the same bytes.
set -eu
[ -n "${1-}" ] || { echo "source_tarball.sh: give the folder to write into" >&2 && exit 2; }
unset CDPATH TMPDIR TAR_OPTIONS GZIP POSIXLY_CORRECT
source=$(cd "$(dirname "$0")/.." && pwd -P)
# shellcheck source=tools/release_lib.sh
. "$source/tools/release_lib.sh"
# A relative name is the folder of that name, even "-".
case $1 in /*) folder=$1 ;; *) folder=./$1 ;; esac
path_of() { cd "$1" && pwd; }
exactly out path_of "$folder"
version=$(sh "$source/tools/project_version.sh")
name=tessalo-$version
tarball=$out/$name.tar.gz
if [ -e "$tarball" ] || [ -L "$tarball" ]; then
    echo "source_tarball.sh: refusing to write $tarball: it is there already" >&2
    exit 2
fi

# Every signal that would end the run ends it through the cleanup, which removes only what this
# run made; while it makes something, signals wait, so that nothing is made unknown to it.
tmp=
made=
trap 'rm -rf ${tmp:+"$tmp"} ${made:+"$made"}' EXIT
hold
# Made empty first, and only if nothing is there (noclobber): from then on it is this run's own.
error=$( (set -C && : >"$tarball") 2>&1) ||
    { echo "source_tarball.sh: cannot write $tarball: ${error##*: }" >&2 && exit 2; }
made=$tarball
tmp=$(mktemp -d)
stoppable
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
    [ -z "$(git -C "$source" status --porcelain --untracked-files=no)" ] ||
        echo "source_tarball.sh: uncommitted changes are not in $name.tar.gz" >&2
    # Settings of the user's own that git archive would follow are fixed here.
    git -C "$source" -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022 \
        archive --format=tar --prefix="$name/" --output="$tmp/$name.tar" HEAD
else
    epoch=$(sh "$source/tools/source_date_epoch.sh")
    (cd "$source" && tar_reproducibly "$epoch" --mode=go=rX,u+rw,a-s --exclude=./build \
        --exclude=./.git --transform="s,^\.,$name," . >"$tmp/$name.tar")
fi
# Through a file rather than a pipe, whose first command could fail unseen.
gzip -9n "$tmp/$name.tar"
mv -f "$tmp/$name.tar.gz" "$tarball"
made=
echo "$tarball"
