#!/bin/sh
# The examples a document shows, run: each command line goes to a shell with the built program
# first on PATH, and the bytes it writes must be the bytes the document shows. What is expected
# is read from the document as a reader sees it, never from the program.
#
#   doc_examples_check.sh DOCUMENT PROGRAM [EMULATOR...]
#
# A Markdown document: every table whose header reads "command ... | output ..."; a row whose
# output shows no bytes is listed as not compared (doc_examples/markdown_examples.awk reads them).
#
# A manual page: its EXAMPLES section as man renders it (UTF-8, 80 columns), each tag a command
# line and its paragraph the output (doc_examples/man_examples.awk reads them). Without man the
# page is not checked (exit 77: skipped).
#
# With an emulator (a cross build's qemu-user command line) the program runs through it, and an
# example that names the program with `exec -a` is not run: the wrapper would drop the name.
set -eu
LC_ALL=C  # the documents are read byte by byte
export LC_ALL
doc=$1
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
parsers=$(cd "$(dirname "$0")" && pwd)/doc_examples
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/ex"
if [ $# -eq 0 ]; then
    ln -s "$program" "$work/bin/tessalo"
else
    {
        echo '#!/bin/sh'
        printf 'exec'
        for word; do printf " '%s'" "$word"; done
        printf " -0 \"\$0\" '%s' \"\$@\"\n" "$program"
    } >"$work/bin/tessalo"
    chmod +x "$work/bin/tessalo"
fi

case $doc in
*.1)
    if ! command -v man >/dev/null 2>&1; then
        echo "skipped: man is not installed, so $doc cannot be rendered as a reader sees it"
        exit 77
    fi
    # A fixed rendering: bold kept as overstrike, whatever the caller's man and groff settings.
    # man-db's sandbox is off, since it ends the pipeline where a library is preloaded (faketime).
    env -u MANOPT -u MANROFFOPT -u MANROFFSEQ -u MANPAGER -u PAGER -u GROFF_SGR -u GROFF_NO_SGR \
        LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=1 MAN_DISABLE_SECCOMP=1 \
        man -l "$doc" >"$work/page" 2>"$work/man-errors" || {
        cat "$work/man-errors"
        echo "man cannot render $doc"
        exit 1
    }
    awk -v out="$work/ex" -f "$parsers/man_examples.awk" "$work/page"
    ;;
*)
    awk -v out="$work/ex" -f "$parsers/markdown_examples.awk" "$doc"
    ;;
esac

count=0
compared=0
failed=0
for cmd in "$work"/ex/*.cmd; do
    [ -e "$cmd" ] || break
    example=${cmd%.cmd}
    count=$((count + 1))
    command=$(cat "$cmd")
    if [ -e "$example.note" ]; then
        printf 'not compared: %s: %s\n' "$command" "$(cat "$example.note")"
        continue
    fi
    case $command in
    *"exec -a"*) if [ $# -gt 0 ]; then
        printf 'not run: %s: the name it sets cannot pass through the emulator\n' "$command"
        continue
    fi ;;
    esac
    compared=$((compared + 1))
    status=0
    (cd "$work" && PATH="$work/bin:$PATH" "$(cat "$example.shell")" -c "$command" \
        >"$example.out" 2>"$example.err") || status=$?
    if ! cmp -s "$example.want" "$example.out" || [ $status -ne 0 ] || [ -s "$example.err" ]; then
        failed=$((failed + 1))
        printf 'FAILED: %s\n' "$command"
        printf '  the document shows:%s\n' "$(od -An -c "$example.want")"
        printf '  the program wrote: %s\n' "$(od -An -c "$example.out")"
        [ $status -eq 0 ] || echo "  exit status $status"
        [ ! -s "$example.err" ] || sed 's/^/  standard error: /' "$example.err"
    fi
done
if [ $count -eq 0 ]; then
    echo "no examples found in $doc"
    exit 1
fi
if [ $compared -eq 0 ]; then
    echo "skipped: none of the $count examples in $doc can be compared here"
    exit 77
fi
echo "$count examples in $doc, $compared compared, $failed failed"
[ $failed -eq 0 ]
