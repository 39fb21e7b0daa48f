// What both Windows sinks write alike: the narrow usage text goes through the sink's PutUnit one
// unit at a time, so that every line feed in it gets the text mode's carriage return as well.
#pragma once

// The usage text is ASCII: each byte is the unit of the same value.
template <typename Out>
void PutNarrowLine(Out& out, const char* line) {
    for (; *line != '\0'; ++line) {
        out.PutUnit(static_cast<char16_t>(static_cast<unsigned char>(*line)));
    }
    out.PutUnit(u'\n');
}
