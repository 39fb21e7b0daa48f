// The scans one unit at a time: the rules themselves (scan_paths.h).
#include "text/scan_paths.h"

namespace plain_scan {

std::size_t CountToNul(const char16_t* s) {
    std::size_t count = 0;
    // Only a NUL ends the loop, so the string must have one.
    while (s[count] != u'\0') {
        ++count;
    }
    return count;
}

const char16_t* FindEither(const char16_t* begin, const char16_t* end, char16_t first,
                           char16_t second) {
    // The end is tested first, so *end is never read and an empty range returns end.
    while (begin != end && *begin != first && *begin != second) {
        ++begin;
    }
    return begin;
}

std::size_t WidenAscii(const unsigned char* bytes, std::size_t count, char16_t* out) {
    std::size_t i = 0;
    for (; i < count && bytes[i] < 0x80; ++i) {
        out[i] = bytes[i];
    }
    return i;
}

std::size_t NarrowAscii(const char16_t* units, std::size_t count, char16_t stop, char* out) {
    std::size_t i = 0;
    // The faster scans pass their tails here, so count may be 0. For 'a', 'b', stop the result is
    // 2, and stop is not written.
    for (; i < count && units[i] < 0x80 && units[i] != stop; ++i) {
        out[i] = static_cast<char>(units[i]);
    }
    return i;
}

}  // namespace plain_scan
