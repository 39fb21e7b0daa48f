/*
 * Converts between UTF-8 bytes and 16-bit units and finds where a block of UTF-8 can be cut.
 * Decoding and cutting both rely on WellFormedLength, so they agree on what a character is.
 * Encoding carries a high surrogate from call to call in pendingHigh: Encode settles it before the
 * next unit, EncodeRun takes its ASCII shortcut only while none waits, and Finish has to come last
 * or a trailing one is lost.
 */
#include "platform/utf8.h"

#include <algorithm>

#include "text/scan.h"

namespace {

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed sequence starting at p, or 0 when the lead byte does not start
// one. Second-byte ranges exclude overlong forms, encoded surrogates and values above U+10FFFF.
std::size_t WellFormedLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF;
    // they end in the last branch, as continuation bytes do.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so that p[1] is not read past the end. ED A0 80, an encoded
    // U+D800, fails here because A0 is above 9F.
    if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(p[i])) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::size_t DecodeUtf8(const unsigned char* begin, const unsigned char* end, char16_t* out) {
    char16_t* const start = out;
    const unsigned char* p = begin;
    while (p < end) {
        // ASCII, the common case, a run at a time.
        const std::size_t ascii = WidenAscii(p, static_cast<std::size_t>(end - p), out);
        p += ascii;
        out += ascii;
        if (p == end) {
            break;
        }
        // An ASCII byte would count as malformed here, so WidenAscii must have taken all that lead
        // the rest.
        const std::size_t length = WellFormedLength(p, end);
        if (length == 0) {
            // Only this byte is given up: whatever follows it is decoded afresh.
            *out++ = static_cast<char16_t>(0xDC00 + *p++);
            continue;
        }
        // The shift leaves the lead's payload bits: for E2 82 AC the mask is 0x0F, and cp goes
        // from 0x2 to 0x82 to 0x20AC.
        char32_t cp = *p & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += length;
        // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(cp);
        }
    }
    return static_cast<std::size_t>(out - start);
}

int Utf8Encoder::Encode(char16_t unit, char* out) {
    int count = 0;
    if (pendingHigh != 0) {
        if (IsLowSurrogate(unit)) {
            const char32_t cp =
                0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00u);
            pendingHigh = 0;
            return EncodeCodePoint(cp, out);
        }
        // The waiting half stays unpaired: its replacement character goes out first, and the
        // current unit is written after it, at out + count.
        count = Finish(out);
    }
    if (unit == u'\n' && lineFeedAsCrLf) {
        out[count++] = '\r';
        out[count++] = '\n';
    } else if (IsHighSurrogate(unit)) {
        // Nothing is written for this unit yet, so the count may be 0.
        pendingHigh = unit;
    } else if (IsLowSurrogate(unit)) {
        // U+DC00..U+DC7F stand for no escaped byte and are replaced even with the escapes on.
        if (rawByteEscapes && IsEscapedByte(unit)) {
            out[count++] = static_cast<char>(unit - 0xDC00);
        } else {
            count += EncodeCodePoint(kReplacementCharacter, out + count);
        }
    } else {
        count += EncodeCodePoint(unit, out + count);
    }
    return count;
}

std::size_t Utf8Encoder::EncodeRun(const char16_t* units, std::size_t count, char* out,
                                   std::size_t room, std::size_t& written) {
    // A line feed that becomes two bytes ends a run of ASCII as any other unit does.
    const char16_t stop = lineFeedAsCrLf ? u'\n' : u'\0';
    std::size_t taken = 0;
    written = 0;
    // With less room than this on entry nothing is taken, so a caller that loops has to empty its
    // buffer first.
    while (taken < count && room - written >= kMostBytesPerUnit) {
        std::size_t ascii = 0;
        if (pendingHigh == 0) {
            ascii = NarrowAscii(units + taken, std::min(count - taken, room - written), stop,
                                out + written);
            taken += ascii;
            written += ascii;
        }
        // Encode takes the unit that stopped the run, or the one after a pending surrogate, so
        // each pass moves forward.
        if (ascii == 0) {
            written += static_cast<std::size_t>(Encode(units[taken++], out + written));
        }
    }
    return taken;
}

int Utf8Encoder::Finish(char* out) {
    if (pendingHigh == 0) {
        return 0;
    }
    // Cleared so that a second call writes nothing.
    pendingHigh = 0;
    return EncodeCodePoint(kReplacementCharacter, out);
}

std::size_t WholeCharactersPrefix(const unsigned char* begin, const unsigned char* end,
                                  std::size_t limit) {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size <= limit) {
        return size;
    }
    // Only a sequence that starts in the three bytes before the limit can run past it.
    for (std::size_t start = limit > 3 ? limit - 3 : 0; start < limit; ++start) {
        const std::size_t length = WellFormedLength(begin + start, end);
        // With a limit of 4, "abc" followed by E2 82 AC is cut to 3: the sequence at 3 would end
        // at 6. Continuation bytes give length 0 and pass.
        if (start + length > limit) {
            // A first character longer than the limit is returned whole, since a prefix of 0 would
            // let a writing loop make no progress.
            return start > 0 ? start : length;
        }
    }
    return limit;
}
