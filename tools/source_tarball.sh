#!/bin/sh
# Writes the source as tessalo-<version>.tar.gz into folder argument 1 and prints its path; a file
# of that name already there is refused (exit status 2), and nothing else in the folder is
# touched. From git, the last commit as `git archive` gives it (uncommitted changes are not in it:
# it says so); without git, the tree as it stands, build/ left out. Either way every member
# carries the same time, owner and order, and gzip stores no name or time, so the same sources
# give the same bytes.
set -eu
source=$(cd "$(dirname "$0")/.." && pwd -P)
out=$(cd "$1" && pwd)
version=$(sh "$source/tools/project_version.sh")
name=tessalo-$version
tarball=$out/$name.tar.gz
tmp=$(mktemp -d)
made=
trap 'rm -rf "$tmp" ${made:+"$made"}' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Made empty first, and only if it is not there (noclobber): from then on it is this run's own.
if ! (set -C && : >"$tarball") 2>/dev/null; then
    echo "source_tarball.sh: refusing to write $tarball: it is there already" >&2
    exit 2
fi
made=$tarball
if [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
    if [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
        echo "source_tarball.sh: uncommitted changes are not in $name.tar.gz" >&2
    fi
    # Settings of the user's own that git archive would follow are fixed here.
    git -C "$source" -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022 \
        archive --format=tar --prefix="$name/" --output="$tmp/$name.tar" HEAD
else
    epoch=$(sh "$source/tools/source_date_epoch.sh")
    (cd "$source" && LC_ALL=C tar --create --sort=name --format=posix \
        --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
        --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode=go=rX,u+rw,a-s \
        --exclude=./build --exclude=./.git --transform="s,^\.,$name," . >"$tmp/$name.tar")
fi
# Through a file rather than a pipe, whose first command could fail unseen.
gzip -9n "$tmp/$name.tar"
mv -f "$tmp/$name.tar.gz" "$tarball"
made=
echo "$tarball"
