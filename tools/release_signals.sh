# shellcheck shell=sh
# Sourced by the release's scripts, sh and bash alike. Sets $fatal to every signal that would end
# the run, one number a word: all but KILL and STOP, which cannot be caught, those that do nothing
# or stop the run (which goes on when continued), and 32 and 33, which the C library keeps for its
# threads. `stoppable` makes each of them end the run with 128 + its number, through the EXIT trap;
# `trap '' $fatal` holds them all off.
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
