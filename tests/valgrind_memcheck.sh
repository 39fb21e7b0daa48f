#!/bin/sh
# Runs the program under valgrind memcheck on a handful of command lines: any memory error or
# leak fails the run.
#
#   valgrind_memcheck.sh [--libstdc++-linked-in] PROGRAM
#
# A program with libstdc++ linked in (the package's) keeps the runtime's emergency pool for
# exceptions, one block made before main, to its exit: valgrind frees it through libstdc++'s
# exported __gnu_cxx::__freeres, which a linked-in copy does not export. Memory still reachable at
# exit is then not counted; memory lost still is.
set -eu
kinds=all
if [ "$1" = --libstdc++-linked-in ]; then
    kinds=definite,indirect,possible
    shift
fi
tessalo=$1
big=$(head -c 122880 /dev/zero | tr '\0' x)
check() {
    valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=$kinds \
        "$tessalo" "$@" >/dev/null
}
check
check +n -q '"say"\thi' -n
check 'a  b' '' 'c\' '\xff\\'
check "$(printf '\377\300\257 \360\237\230\200')"
check +n "$big"
echo "valgrind: no errors, no leaks"
