// Every scan of the program in each of the ways it can be done: one unit at a time (the rule
// itself, and what the others are tested against), 64-bit words, and SSE2 where the target has
// it. scan.h picks one of them when the program is compiled; all give the same results.
//
// The rules, stated once for all three:
// - CountToNul: the number of units before the first NUL of `s`.
// - FindEither: the first unit of [begin, end) that is `first` or `second`; `end` when none is.
// - WidenAscii: how many bytes at the start of [bytes, bytes + count) are below 0x80; each of
//   them is written to `out` as the unit of the same value.
// - NarrowAscii: how many units at the start of [units, units + count) are below 0x80 and are
//   not `stop`; each of them is written to `out` as the byte of the same value.
//
// Only CountToNul reads outside what it scans, as it must, not knowing the end: its reads are
// aligned blocks, and an aligned block never crosses into another page.
#pragma once

#include <cstddef>

namespace plain_scan {
std::size_t CountToNul(const char16_t* s);
const char16_t* FindEither(const char16_t* begin, const char16_t* end, char16_t first,
                           char16_t second);
std::size_t WidenAscii(const unsigned char* bytes, std::size_t count, char16_t* out);
std::size_t NarrowAscii(const char16_t* units, std::size_t count, char16_t stop, char* out);
}  // namespace plain_scan

namespace word_scan {
std::size_t CountToNul(const char16_t* s);
const char16_t* FindEither(const char16_t* begin, const char16_t* end, char16_t first,
                           char16_t second);
std::size_t WidenAscii(const unsigned char* bytes, std::size_t count, char16_t* out);
std::size_t NarrowAscii(const char16_t* units, std::size_t count, char16_t stop, char* out);
}  // namespace word_scan

#ifdef __SSE2__
namespace sse2_scan {
std::size_t CountToNul(const char16_t* s);
const char16_t* FindEither(const char16_t* begin, const char16_t* end, char16_t first,
                           char16_t second);
std::size_t WidenAscii(const unsigned char* bytes, std::size_t count, char16_t* out);
std::size_t NarrowAscii(const char16_t* units, std::size_t count, char16_t stop, char* out);
}  // namespace sse2_scan
#endif
