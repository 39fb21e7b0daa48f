// UTF-8 <-> 16-bit units, lossless for any bytes.
//
// Decoding turns each byte that is not part of a well-formed UTF-8 sequence into the single unit
// U+DC00 + byte (U+DC80..U+DCFF); encoding with raw-byte escapes turns such a lone unit back into
// its byte, so bytes -> units -> bytes is the identity.
#pragma once

#include <cstddef>

// Decodes [begin, end) into `out`, which must have room for (end - begin) units: no sequence yields
// more units than it has bytes. Returns the number of units written.
std::size_t DecodeUtf8(const unsigned char* begin, const unsigned char* end, char16_t* out);

// The length of the longest start of [begin, end), of at most `limit` bytes (at least 1), that
// ends between two characters; when the first character alone is longer, its length. A byte that
// is not part of a well-formed sequence counts as a character of its own.
std::size_t WholeCharactersPrefix(const unsigned char* begin, const unsigned char* end,
                                  std::size_t limit);

inline constexpr char16_t kReplacementCharacter = u'\uFFFD';

inline bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
inline bool IsEscapedByte(char16_t u) {
    return u >= 0xDC80 && u <= 0xDCFF;
}

// The most bytes that Utf8Encoder::Encode writes for one unit (a replacement character for a
// pending high surrogate, then a line end or a character of three bytes), rounded up.
inline constexpr std::size_t kMostBytesPerUnit = 8;

// Unit-at-a-time encoder; keeps a high surrogate until it sees what follows it.
struct Utf8Encoder {
    // When set, a lone U+DC80..U+DCFF becomes the byte it was decoded from; otherwise every
    // unpaired surrogate becomes U+FFFD.
    bool rawByteEscapes = true;
    // When set, a line feed goes out as a carriage return and a line feed (Windows text mode).
    bool lineFeedAsCrLf = false;
    char16_t pendingHigh = 0;

    // Writes at most kMostBytesPerUnit bytes to `out` for one unit; returns the count.
    int Encode(char16_t unit, char* out);
    // Flushes a high surrogate left at the end; writes at most 3 bytes.
    int Finish(char* out);
    // Encodes units from the start of [units, units + count) into `out`, a run of ASCII at a time,
    // for as long as kMostBytesPerUnit of its `room` bytes are left. Returns how many units it took
    // and sets `written` to the bytes it wrote.
    std::size_t EncodeRun(const char16_t* units, std::size_t count, char* out, std::size_t room,
                          std::size_t& written);
};

// The UTF-8 of one code point (not a surrogate); returns the count (1 to 4).
inline int EncodeCodePoint(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}
