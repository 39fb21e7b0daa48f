// The scans in SSE2 registers: eight units (or sixteen bytes) a register, up to four a step.
#include "text/scan_paths.h"

#ifdef __SSE2__

#include <emmintrin.h>

#include <bit>
#include <cstdint>

namespace sse2_scan {

namespace {

__m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

__m128i Each(char16_t unit) {
    return _mm_set1_epi16(static_cast<short>(unit));
}

// Two bits for each unit of the block that equals `unit`.
unsigned Matches(__m128i block, __m128i unit) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, unit)));
}

// All ones in each unit of the block that equals `first` or `second`.
__m128i Either(__m128i block, __m128i first, __m128i second) {
    return _mm_or_si128(_mm_cmpeq_epi16(block, first), _mm_cmpeq_epi16(block, second));
}

// An aligned block, which may lie past the end of what is scanned (see CountToNul).
__attribute__((no_sanitize_address)) __m128i LoadAligned(std::uintptr_t address) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(address));
}

std::size_t FirstUnit(unsigned matches) {
    return static_cast<std::size_t>(std::countr_zero(matches)) / 2;
}

}  // namespace

// Reads the aligned block that holds the NUL whole, past the end of the string, which cannot
// fault but which AddressSanitizer would report; no block after that one is read. Four blocks a
// step, each looked at before the next is read.
__attribute__((no_sanitize_address)) std::size_t CountToNul(const char16_t* s) {
    const auto start = reinterpret_cast<std::uintptr_t>(s);
    std::uintptr_t block = start & ~std::uintptr_t{15};
    const __m128i zero = _mm_setzero_si128();
    unsigned matches = Matches(LoadAligned(block), zero) >> (start - block);
    if (matches != 0) {
        return FirstUnit(matches);
    }
    for (;; block += 64) {
        if (matches = Matches(LoadAligned(block + 16), zero); matches != 0) {
            block += 16;
            break;
        }
        if (matches = Matches(LoadAligned(block + 32), zero); matches != 0) {
            block += 32;
            break;
        }
        if (matches = Matches(LoadAligned(block + 48), zero); matches != 0) {
            block += 48;
            break;
        }
        if (matches = Matches(LoadAligned(block + 64), zero); matches != 0) {
            block += 64;
            break;
        }
    }
    return (block - start) / 2 + FirstUnit(matches);
}

// Four blocks a step while that many are left; a step that holds a match is looked at again block
// by block.
const char16_t* FindEither(const char16_t* begin, const char16_t* end, char16_t first,
                           char16_t second) {
    const __m128i a = Each(first);
    const __m128i b = Each(second);
    for (; end - begin >= 32; begin += 32) {
        const __m128i found = _mm_or_si128(
            _mm_or_si128(Either(Load(begin), a, b), Either(Load(begin + 8), a, b)),
            _mm_or_si128(Either(Load(begin + 16), a, b), Either(Load(begin + 24), a, b)));
        if (_mm_movemask_epi8(found) != 0) {
            break;
        }
    }
    for (; end - begin >= 8; begin += 8) {
        if (const auto matches =
                static_cast<unsigned>(_mm_movemask_epi8(Either(Load(begin), a, b)));
            matches != 0) {
            return begin + FirstUnit(matches);
        }
    }
    return plain_scan::FindEither(begin, end, first, second);
}

std::size_t WidenAscii(const unsigned char* bytes, std::size_t count, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; count - i >= 32; i += 32) {
        const __m128i low = Load(bytes + i);
        const __m128i high = Load(bytes + i + 16);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
            break;
        }
        Store(out + i, _mm_unpacklo_epi8(low, zero));
        Store(out + i + 8, _mm_unpackhi_epi8(low, zero));
        Store(out + i + 16, _mm_unpacklo_epi8(high, zero));
        Store(out + i + 24, _mm_unpackhi_epi8(high, zero));
    }
    for (; count - i >= 16; i += 16) {
        const __m128i block = Load(bytes + i);
        if (_mm_movemask_epi8(block) != 0) {
            break;
        }
        Store(out + i, _mm_unpacklo_epi8(block, zero));
        Store(out + i + 8, _mm_unpackhi_epi8(block, zero));
    }
    return i + plain_scan::WidenAscii(bytes + i, count - i, out + i);
}

std::size_t NarrowAscii(const char16_t* units, std::size_t count, char16_t stop, char* out) {
    const __m128i aboveAscii = Each(0xFF80);
    const __m128i zero = _mm_setzero_si128();
    const __m128i s = Each(stop);
    std::size_t i = 0;
    for (; count - i >= 16; i += 16) {
        const __m128i low = Load(units + i);
        const __m128i high = Load(units + i + 8);
        const __m128i above = _mm_and_si128(_mm_or_si128(low, high), aboveAscii);
        if (Matches(above, zero) != 0xFFFF || (Matches(low, s) | Matches(high, s)) != 0) {
            break;
        }
        // Every unit is below 0x80 here, so the saturating pack keeps each as it is.
        Store(out + i, _mm_packus_epi16(low, high));
    }
    return i + plain_scan::NarrowAscii(units + i, count - i, stop, out + i);
}

}  // namespace sse2_scan

#endif
