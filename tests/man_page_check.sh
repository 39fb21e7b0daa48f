#!/bin/sh
# The manual page renders, and groff has nothing to warn about.
set -eu
warnings=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "$warnings"
    exit 1
fi
MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q 'write a message, cut from the command line'
