#!/bin/sh
# Writes the source as tessalo-<version>.tar.gz into folder argument 1 and prints its path. From
# git, the last commit as `git archive` gives it (uncommitted changes are not in it: it says so);
# without git, the tree as it stands, build/ left out. Either way every member carries the same
# time, owner and order, and gzip stores no name or time, so the same sources give the same bytes.
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "$1" && pwd)
version=$(sed -n 's/^project(tessalo VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
name=tessalo-$version
tarball=$out/$name.tar.gz
if git -C "$source" rev-parse --show-toplevel 2>/dev/null | grep -qx "$source"; then
    if [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
        echo "source_tarball.sh: uncommitted changes are not in $name.tar.gz" >&2
    fi
    git -C "$source" archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$tarball"
else
    epoch=$(sh "$source/tools/source_date_epoch.sh")
    (cd "$source" && LC_ALL=C tar --create --sort=name --format=posix \
        --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
        --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode=go=rX,u+rw,a-s \
        --exclude=./build --exclude=./.git --transform="s,^\.,$name," .) | gzip -9n >"$tarball"
fi
echo "$tarball"
