# shellcheck shell=bash
# Sourced first by the release's bash scripts, so that they do what they say whatever the caller's
# shell brings: options (BASH_ENV, BASHOPTS, SHELLOPTS: nocasematch would take
# Tessalo-1.0.0.tar.gz for a release's file), aliases and exported functions, and the variables
# that change how paths and words are read or what the tools do. TMOUT, which could end the read
# below early, and FUNCNEST go first. Each script sources it right after POSIXLY_CORRECT=1: in
# POSIX mode bash runs its special builtins (., unset, eval, export, set) before any function of
# the same name; the other builtins called here before the functions are gone are freed first.
unset -f read compgen unalias
unset -v TMOUT FUNCNEST
unalias -a
while IFS= read -r name; do unset -f -- "$name"; done < <(compgen -A function)
unset -v IFS name
eval "$(env -i "$BASH" -c 'shopt -p; set +o')"
export -n BASHOPTS SHELLOPTS
unset -v BASH_ENV ENV BASH_COMPAT CDPATH GLOBIGNORE TMPDIR POSIXLY_CORRECT GREP_OPTIONS TAR_OPTIONS \
    GZIP ZIPOPT

# trusted FOLDER [ENTRY]: only this user and root can change what FOLDER holds, as ssh's
# StrictModes asks: FOLDER is theirs, writable by no one else unless sticky, and in a sticky
# folder others can write, ENTRY (the next step on the way) is theirs too. Else $why says why.
trusted() {
    local owner mode entry=
    read -r owner mode < <(stat -c '%u %a' -- "$1")
    [ -z "${2-}" ] || entry=$(stat -c %u -- "$1/$2" 2>/dev/null) || entry=
    why="is another user's (uid $owner)"
    ((owner == 0 || owner == EUID)) || return 1
    why="can be written by other users (mode $mode)"
    ((8#$mode & 8#022)) || return 0
    ((8#$mode & 8#1000)) || return 1
    why="holds ${2-}, another user's, and others can write it"
    [ -z "$entry" ] || ((entry == 0 || entry == EUID))
}
