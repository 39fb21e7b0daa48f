# shellcheck shell=sh
# The idioms the release's scripts share, sh and bash alike, each named once here. $fatal is every
# signal that would end the run, one number a word: all but KILL and STOP, which cannot be caught,
# those that do nothing or stop the run, and 32 and 33, the C library's. `stoppable` makes each end
# the run with 128 + its number, through the EXIT trap; `hold` holds them all off.
fatal=
n=1
while signal=$(kill -l "$n" 2>/dev/null); do
    case $signal in
        KILL | STOP | CHLD | CONT | TSTP | TTIN | TTOU | URG | WINCH) ;;
        *) [ "$n" -eq 32 ] || [ "$n" -eq 33 ] || fatal="$fatal $n" ;;
    esac
    n=$((n + 1))
done
stoppable() {
    for n in $fatal; do
        # shellcheck disable=SC2064 # the number is meant to be expanded now
        trap "exit $((128 + n))" "$n"
    done
}
# shellcheck disable=SC2086 # one signal a word
hold() { trap '' $fatal; }

# exactly VAR COMMAND...: VAR is what COMMAND prints less only its last newline, where $(...)
# would drop them all: a name can end in a newline ("rel\n" is not "rel").
exactly() {
    exactly_var=$1
    shift
    exactly_out=$("$@" && echo .) || return
    eval "$exactly_var=\${exactly_out%?.}"
}

# tar_reproducibly EPOCH TAR-ARGUMENTS...: tar --create, the same bytes from the same files:
# members sorted by name, each at EPOCH and owned by root, no access or change times.
tar_reproducibly() {
    tar_epoch=$1
    shift
    LC_ALL=C tar --create --sort=name --format=posix \
        --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
        --mtime="@$tar_epoch" --owner=0 --group=0 --numeric-owner "$@"
}
