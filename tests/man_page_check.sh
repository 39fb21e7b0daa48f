#!/bin/sh
# The manual page renders, and groff has nothing to warn about.
set -eu
# man-db renders in a sandbox whose system-call filter kills what a preloaded library needs
# (faketime's shared clock, for one), and the pipeline ends with status 127: the page is our own,
# so it may render unsandboxed, whatever the environment preloads.
export MAN_DISABLE_SECCOMP=1
warnings=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q 'write a message, cut from the command line'
