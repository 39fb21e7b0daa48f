#!/bin/sh
# Prints the time that a release's files carry, as seconds since the epoch: SOURCE_DATE_EPOCH when
# it is set, else the last commit's time, else (a source tree without git, such as the release's
# own tarball) the date of the newest entry of debian/changelog. Never the time of the build.
# A SOURCE_DATE_EPOCH that is not a whole number of seconds, as `date +%s` prints one, is refused
# with exit status 2.
set -eu
unset CDPATH
source=$(cd "$(dirname "$0")/.." && pwd -P)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    if [ "$(date -u -d "@$SOURCE_DATE_EPOCH" +%s 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ]; then
        echo "source_date_epoch.sh: SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH is not a whole number of seconds, as date +%s prints one" >&2
        exit 2
    fi
    echo "$SOURCE_DATE_EPOCH"
elif [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" = "$source" ]; then
    git -C "$source" log -1 --format=%ct
else
    dpkg-parsechangelog -l "$source/debian/changelog" -STimestamp
fi
