# The examples of a manual page's EXAMPLES section, read from the page as man renders it (UTF-8,
# with bold kept as overstrike: "X\bX" bold, "_\bX" underlined), into the folder `out`: for the
# N-th example, N.cmd holds its command line, N.shell the shell that runs it, and N.want the bytes
# it writes, or N.note why they cannot be compared.
#
#   awk -v out=FOLDER -f man_examples.awk PAGE
#
# Each tag is a command line; its paragraph says "writes" and then shows the output in bold, with
# the words "a tab" and "a line feed" for those bytes; the other plain words are commentary.
# Lines at the tag's column with no paragraph under them are the section's own prose. A blank
# between two bold characters belongs to the output.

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
