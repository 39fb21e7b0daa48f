// What the echo writes to: standard output on each platform, or whatever a test or a benchmark
// puts in its place. A template parameter rather than a virtual call, so that the call made for
// every unit inlines.
#pragma once

#include <concepts>

template <typename Out>
concept EchoSink = requires(Out& out, char16_t unit, const char16_t* units, const char* line) {
    out.PutUnit(unit);    // one unit of the message, in order
    out.PutUnits(units);  // a NUL-terminated string: the line-end suffix
    out.PutLine(line);    // the narrow usage text as it stands, then one line feed
};
