#!/bin/sh
# Prints the names of the files a release of version argument 1 holds, one a line, in the order
# SHA256SUMS lists them: the one list of them. tools/release_folder.py checks that the build made
# exactly these, and takes a folder only when it holds nothing but such files.
set -eu
printf '%s\n' "tessalo-$1.tar.gz" "tessalo_$1_amd64.deb" "tessalo_$1_arm64.deb" \
    "tessalo-$1-linux-x86_64.tar.gz" "tessalo-$1-linux-arm64.tar.gz" \
    "tessalo-$1-windows-x86_64.zip" "tessalo-$1-windows-x86.zip"
