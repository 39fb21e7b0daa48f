#!/bin/sh
# `cmake --install` puts the program, its manual page and its licence where a system tool's
# belong, and the installed program runs: as it is, or through the emulator given after the build
# folder (a cross build's qemu-user command line).
set -eu
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/share/man/man1/tessalo.1.gz"
test -f "$prefix/share/doc/tessalo/copyright"
test -f "$prefix/share/doc/tessalo/changelog.gz"
out=$("$@" "$prefix/bin/tessalo" +n 'say\thi' | od -An -c | tr -s ' ')
test "$out" = " s a y \t h i C R \n"
