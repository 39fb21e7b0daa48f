// What the echo writes to: standard output on each platform, or whatever a test or a benchmark
// puts in its place. A template parameter rather than a virtual call, so that the calls inline.
// Text that needs no look of its own comes as a run of units in one call, so that a sink can
// narrow or copy it at once rather than unit by unit.
#pragma once

#include <concepts>
#include <cstddef>

template <typename Out>
concept EchoSink = requires(Out& out, char16_t unit, const char16_t* units, std::size_t count,
                            const char* line) {
    out.PutUnit(unit);         // one unit of the message, in order
    out.PutRun(units, count);  // the next `count` units of the message, in order
    out.PutLine(line);         // the narrow usage text as it stands, then one line feed
};
