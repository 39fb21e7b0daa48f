// The scans eight units (or sixteen bytes) a step in SSE2 registers.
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

std::size_t FirstUnit(unsigned matches) {
    return static_cast<std::size_t>(std::countr_zero(matches)) / 2;
}

}  // namespace

// Reads the aligned block that holds the NUL whole, past the end of the string, which cannot
// fault but which AddressSanitizer would report.
__attribute__((no_sanitize_address)) std::size_t CountToNul(const char16_t* s) {
    const auto start = reinterpret_cast<std::uintptr_t>(s);
    std::uintptr_t block = start & ~std::uintptr_t{15};
    const __m128i zero = _mm_setzero_si128();
    unsigned matches =
        Matches(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero) >> (start - block);
    if (matches != 0) {
        return FirstUnit(matches);
    }
    do {
        block += 16;
        matches = Matches(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero);
    } while (matches == 0);
    return (block - start) / 2 + FirstUnit(matches);
}

const char16_t* FindEither(const char16_t* begin, const char16_t* end, char16_t first,
                           char16_t second) {
    const __m128i a = Each(first);
    const __m128i b = Each(second);
    for (; end - begin >= 8; begin += 8) {
        const __m128i block = Load(begin);
        if (const unsigned matches = Matches(block, a) | Matches(block, b); matches != 0) {
            return begin + FirstUnit(matches);
        }
    }
    return plain_scan::FindEither(begin, end, first, second);
}

std::size_t WidenAscii(const unsigned char* bytes, std::size_t count, char16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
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
