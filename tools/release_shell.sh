# shellcheck shell=bash
# Sourced first by the release's bash scripts. They do what they say whatever the caller's shell
# brings: a BASH_ENV file, BASHOPTS, SHELLOPTS or an exported function could change bash's options
# (nocasematch would take Tessalo-1.0.0.tar.gz for a release's file) or what a command's name
# runs; CDPATH, GLOBIGNORE, IFS and TMPDIR how paths and words are read; POSIXLY_CORRECT,
# GREP_OPTIONS, TAR_OPTIONS, GZIP and ZIPOPT what the tools do. All of it is undone here: the
# options are a plain bash's (each script then sets its own), and the variables are unset; each
# script sets the locale it needs. TMOUT, which could end the read below before it has read every
# function's name, and FUNCNEST go first.
#
# Each script sources it right after the assignment POSIXLY_CORRECT=1, which no function can stand
# in for: in POSIX mode bash runs its special builtins (., unset, eval, export, set) before any
# function of the same name, so that a function exported as unset or . keeps nothing. The other
# builtins that this file calls before the functions are gone are freed first.
unset -f read compgen unalias
unset -v TMOUT FUNCNEST
unalias -a
while IFS= read -r name; do unset -f -- "$name"; done < <(compgen -A function)
unset -v IFS name
eval "$(env -i "$BASH" -c 'shopt -p; set +o')"
export -n BASHOPTS SHELLOPTS
unset -v BASH_ENV ENV BASH_COMPAT CDPATH GLOBIGNORE TMPDIR POSIXLY_CORRECT GREP_OPTIONS TAR_OPTIONS \
    GZIP ZIPOPT
