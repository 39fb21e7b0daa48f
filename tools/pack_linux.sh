#!/bin/sh
# Packs a stand-alone Linux build (argument 1, x86-64 or arm64) into
# tessalo-<version>-linux-<arch>.tar.gz in folder argument 2 and prints its path: one folder, with
# what the build installs into a prefix and share/doc/tessalo/README, so that --strip-components=1
# unpacks it into a prefix. The same build gives the same bytes.
set -eu
build=$(cd "$1" && pwd)
out=$(cd "$2" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd -P)
# shellcheck source=tools/release_lib.sh
. "$source/tools/release_lib.sh"
epoch=$(sh "$source/tools/source_date_epoch.sh")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/files" >/dev/null
# The machine field of the ELF header names the architecture: x86-64 as uname -m says it, arm64
# as Debian does (the .deb's name, and what users of Arm servers search for).
case $(od -An -tu2 -j18 -N2 "$stage/files/bin/tessalo" | tr -d ' ') in
    62) arch=x86_64 ;;
    183) arch=arm64 ;;
    *) echo "pack_linux.sh: $build/tessalo is neither x86-64 nor arm64" >&2; exit 1 ;;
esac
name=tessalo-$version-linux-$arch
cp "$source/doc/README-linux.txt" "$stage/files/share/doc/tessalo/README"
mv "$stage/files" "$stage/$name"

find "$stage/$name" -type d -exec chmod 0755 {} +
find "$stage/$name" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/$name/bin/tessalo"
tarball=$out/$name.tar.gz
(cd "$stage" && tar_reproducibly "$epoch" --file="$stage/$name.tar" "$name")
gzip -9nc "$stage/$name.tar" >"$tarball"
echo "$tarball"
