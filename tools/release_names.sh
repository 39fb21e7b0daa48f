#!/bin/sh
# Prints the names of the files a release of version argument 1 holds, one a line, in the order
# SHA256SUMS lists them: the one list of them. tools/release.sh checks that its build made exactly
# these, and tools/release_folder.sh takes a folder only when it holds nothing but such files.
set -eu
version=$1
echo "tessalo-$version.tar.gz"
for arch in amd64 arm64; do
    echo "tessalo_${version}_$arch.deb"
done
for arch in x86_64 arm64; do
    echo "tessalo-$version-linux-$arch.tar.gz"
done
for arch in x86_64 x86; do
    echo "tessalo-$version-windows-$arch.zip"
done
