#!/bin/sh
# Runs the built program under valgrind memcheck on a handful of command lines: any memory error
# or leak fails the run.
set -eu
tessalo=$1
big=$(head -c 122880 /dev/zero | tr '\0' x)
check() {
    valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
        "$tessalo" "$@" >/dev/null
}
check
check +n -q '"say"\thi' -n
check 'a  b' '' 'c\' '\xff\\'
check "$(printf '\377\300\257 \360\237\230\200')"
check +n "$big"
echo "valgrind: no errors, no leaks"
