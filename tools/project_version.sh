#!/bin/sh
# Prints the project's version, as project() in CMakeLists.txt states it: the one place it is kept.
set -eu
unset CDPATH
source=$(cd "$(dirname "$0")/.." && pwd -P)
sed -n 's/^project(tessalo VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt"
