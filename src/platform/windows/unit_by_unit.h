// What both Windows sinks write alike: the line-end suffix and the narrow usage text go through
// the sink's PutUnit one unit at a time, so that every line feed in them gets the text mode's
// carriage return as well.
#pragma once

template <typename Out>
void PutEachUnit(Out& out, const char16_t* units) {
    for (; *units != u'\0'; ++units) {
        out.PutUnit(*units);
    }
}

// The usage text is ASCII: each byte is the unit of the same value.
template <typename Out>
void PutNarrowLine(Out& out, const char* line) {
    for (; *line != '\0'; ++line) {
        out.PutUnit(static_cast<char16_t>(static_cast<unsigned char>(*line)));
    }
    out.PutUnit(u'\n');
}
