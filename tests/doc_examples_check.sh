#!/bin/sh
# The examples a document shows, run: each command line goes to a shell with the built program
# first on PATH, and the bytes it writes must be the bytes the document shows. What is expected
# is read from the document as a reader sees it, never from the program.
#
#   doc_examples_check.sh DOCUMENT PROGRAM [EMULATOR...]
#
# A Markdown document: every table whose header reads "command ... | output ...". The first code
# span of a row's first cell is the command line (run by sh, or by bash when the header says
# "(bash)"), the first code span of its second cell the output, with ⇥ for a tab and ␊ for a line
# feed; the rest of the cell is commentary. A row whose output has no code span shows no bytes
# and is listed as not compared.
#
# A manual page: its EXAMPLES section as man renders it (UTF-8, 80 columns). Each tag is a command
# line; its paragraph says "writes" and then shows the output in bold, with the words "a tab" and
# "a line feed" for those bytes; the other plain words are commentary. Lines at the tag's column
# with no paragraph under them are the section's own prose. A blank between two bold
# characters belongs to the output. Without man the page is not checked (exit 77: skipped).
#
# With an emulator (a cross build's qemu-user command line) the program runs through it, and an
# example that names the program with `exec -a` is not run: the wrapper would drop the name.
set -eu
LC_ALL=C  # the documents are read byte by byte
export LC_ALL
doc=$1
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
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
    awk -v out="$work/ex" '
    # One character of the rendering, "X\bX" bold, "_\bX" underlined: sets ch and bold.
    function take(line, i) {
        if (substr(line, i + 1, 1) == "\b") {
            ch = substr(line, i + 2, 1)
            bold = substr(line, i, 1) == ch
            return 3
        }
        ch = substr(line, i, 1)
        bold = 0
        return 1
    }
    function plain(line,   i, s) {
        s = ""
        for (i = 1; i <= length(line); s = s ch) i += take(line, i)
        return s
    }
    # The bytes named by the plain words of a paragraph, in order.
    function named(text,   s, t, f) {
        s = ""
        for (;;) {
            t = index(text, "a tab")
            f = index(text, "a line feed")
            if (t && (!f || t < f)) { s = s "\t"; text = substr(text, t + 5) }
            else if (f) { s = s "\n"; text = substr(text, f + 11) }
            else return s
        }
    }
    function finish(   i, n, s, words, run, blanks) {
        # A line at the tag column with no paragraph under it is prose, not an example.
        if (command == "" || body == "") { command = ""; return }
        ++count
        printf "%s", command > (out "/" count ".cmd"); close(out "/" count ".cmd")
        printf "sh" > (out "/" count ".shell"); close(out "/" count ".shell")
        if (body !~ /^writes /) {
            printf "no \"writes\" after it" > (out "/" count ".note"); close(out "/" count ".note")
        } else {
            s = ""; words = ""; blanks = ""; run = 0
            n = length(body)
            for (i = 1; i <= n; ) {
                i += take(body, i)
                if (bold) {
                    s = s (run ? blanks : named(words blanks)); words = ""; blanks = ""
                    s = s ch; run = 1
                } else if (ch == " " && run) {
                    blanks = blanks ch
                } else {
                    words = words blanks ch; blanks = ""; run = 0
                }
            }
            s = s named(words blanks)
            printf "%s", s > (out "/" count ".want"); close(out "/" count ".want")
        }
        command = ""; body = ""
    }
    # The blanks before a line of the rendering.
    function indent(line) {
        match(line, /^ */)
        return RLENGTH
    }
    { text = plain($0) }
    text == "EXAMPLES" { inside = 1; tagColumn = -1; next }
    inside && text ~ /^[^ ]/ { inside = 0 }
    !inside { next }
    text == "" { finish(); next }
    # The section is indented by man; its first line stands at the column of every tag.
    tagColumn < 0 { tagColumn = indent(text) }
    indent(text) == tagColumn { finish(); command = substr(text, tagColumn + 1); next }
    # A paragraph under a tag, indented further: kept as rendered, bold and all.
    command != "" { body = body (body == "" ? "" : " ") substr($0, indent($0) + 1); next }
    END { finish() }
    ' "$work/page"
    ;;
*)
    awk -v out="$work/ex" '
    function span(cell) {
        if (!match(cell, /`[^`]*`/)) return ""
        cell = substr(cell, RSTART + 1, RLENGTH - 2)
        gsub(/\001/, "|", cell)
        return cell
    }
    function put(name, text) {
        printf "%s", text > (out "/" count name); close(out "/" count name)
    }
    !/^\|/ { table = 0; header = 0; next }
    # A row starts with "|", so that its first cell is the second field: the command line, then
    # the output. An escaped "\|" inside a cell is kept apart from the bars between cells.
    {
        line = $0
        gsub(/\\\|/, "\001", line)
        split(line, field, "|")
        commandCell = field[2]
        outputCell = field[3]
    }
    header { header = 0; next }
    !table && commandCell ~ /^ *command/ && outputCell ~ /^ *output/ {
        table = 1; header = 1; shell = commandCell ~ /\(bash\)/ ? "bash" : "sh"; next
    }
    table {
        ++count
        put(".cmd", span(commandCell))
        put(".shell", shell)
        want = span(outputCell)
        if (want == "") {
            put(".note", "the output column shows no bytes:" outputCell)
        } else {
            gsub(/⇥/, "\t", want)
            gsub(/␊/, "\n", want)
            put(".want", want)
        }
    }
    ' "$doc"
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
