#!/bin/sh
# Builds the Windows zip from a windows-x64 build and checks what it holds.
set -eu
build=$(cd "$1" && pwd)
(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/tessalo-*-windows-*.zip)
listing=$(cd "$build" && cmake -E tar tf "$zip")
echo "$listing" | grep -qx 'tessalo.exe'
echo "$listing" | grep -qx 'README.txt'
echo "$(basename "$zip"): $(echo "$listing" | tr '\n' ' ')"
