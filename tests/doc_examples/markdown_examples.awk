# The examples of a Markdown document, into the folder `out`: for the N-th example, N.cmd holds
# its command line, N.shell the shell that runs it, and N.want the bytes it writes, or N.note why
# they cannot be compared.
#
#   awk -v out=FOLDER -f markdown_examples.awk DOCUMENT
#
# Every table whose header reads "command ... | output ..." holds examples. The first code span of
# a row's first cell is the command line (run by sh, or by bash when the header says "(bash)"), the
# first code span of its second cell the output, with ⇥ for a tab and ␊ for a line feed; the rest
# of the cell is commentary. A row whose output has no code span shows no bytes.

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
