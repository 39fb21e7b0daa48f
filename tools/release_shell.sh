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

