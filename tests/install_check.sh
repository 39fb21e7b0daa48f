#!/bin/sh
# `cmake --install` puts the program and its manual page where a system tool's belong, and the
# installed program runs.
set -eu
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
test -f "$prefix/share/man/man1/tessalo.1"
out=$("$prefix/bin/tessalo" +n 'say\thi' | od -An -c | tr -s ' ')
test "$out" = " s a y \t h i C R \n"
