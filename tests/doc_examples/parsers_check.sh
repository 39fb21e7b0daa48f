#!/bin/sh
# The two readers of examples (man_examples.awk, markdown_examples.awk) on small fixtures: a page
# as man renders it (page.txt: bold and underline as overstrike, a paragraph carried onto more
# lines, the section's prose, an example without "writes", a section after EXAMPLES) and a
# Markdown document (tables.md: a table of something else, an escaped bar, ⇥ and ␊, a row that
# shows no bytes, a line that ends the table, a table run by bash). Each example is listed as
# "N shell: command" and then what it writes, a tab as \t and a line feed as \n, or its note.
set -eu
LC_ALL=C  # as doc_examples_check.sh reads the documents: byte by byte
export LC_ALL
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The examples a reader wrote into folder $1, in order.
list() {
    n=1
    while [ -e "$1/$n.cmd" ]; do
        printf '%s %s: %s\n' "$n" "$(cat "$1/$n.shell")" "$(cat "$1/$n.cmd")"
        if [ -e "$1/$n.note" ]; then
            printf '  note: %s\n' "$(cat "$1/$n.note")"
        else
            printf '  writes: '
            awk 'BEGIN { RS = "\001" } { gsub(/\t/, "\\t"); gsub(/\n/, "\\n"); printf "%s", $0 }' \
                "$1/$n.want"
            printf '\n'
        fi
        n=$((n + 1))
    done
}

failed=0
check() {  # reader fixture: the listing below must be what the reader makes of the fixture
    mkdir "$work/$1"
    awk -v out="$work/$1" -f "$here/$1" "$here/$2"
    list "$work/$1" >"$work/$1.got"
    cat >"$work/$1.want"
    if ! cmp -s "$work/$1.want" "$work/$1.got"; then
        failed=1
        echo "FAILED: $1 on $2; what it read, after what it should have read:"
        diff "$work/$1.want" "$work/$1.got" || true
    fi
}

check man_examples.awk page.txt <<'LISTING'
1 sh: tessalo +n 'say\thi'
  writes: say\thiCR\n
2 sh: tessalo 'a  b'
  writes: "a  b"
3 sh: tessalo x
  writes: x\n
4 sh: tessalo -q
  note: no "writes" after it
LISTING

check markdown_examples.awk tables.md <<'LISTING'
1 sh: tessalo +n 'say\thi'
  writes: say\thiCR\n
2 sh: tessalo 'a | b'
  writes: "a | b"
3 sh: tessalo -q
  note: the output column shows no bytes: the usage text, not shown here 
4 bash: tessalo $'a\tb'
  writes: a\tb
LISTING

[ $failed -eq 0 ] && echo "both readers read their fixtures as listed"
