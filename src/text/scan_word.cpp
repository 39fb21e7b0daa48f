// The scans four units (or eight bytes) a step in 64-bit words: the portable path. Each test on a
// word is exact for every lane, so no carry from one lane can flag another, and the first flagged
// lane in memory order is the answer whichever the byte order.
#include <bit>
#include <cstdint>
#include <cstring>

#include "text/scan_paths.h"

namespace word_scan {

namespace {

constexpr std::uint64_t kEachLane = 0x0001000100010001;  // times a unit: it in every lane
constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFF;
constexpr std::uint64_t kAboveAscii16 = 0xFF80FF80FF80FF80;
constexpr std::uint64_t kAboveAscii8 = 0x8080808080808080;

std::uint64_t Load(const void* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// An aligned word, which may lie past the end of what is scanned (see CountToNul).
__attribute__((no_sanitize_address)) std::uint64_t LoadAligned(std::uintptr_t address) {
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(address), sizeof word);
    return word;
}

// The top bit of each 16-bit lane of `word` that is zero, and no other bit.
std::uint64_t ZeroLanes(std::uint64_t word) {
    return ~(((word & kLow15) + kLow15) | word | kLow15);
}

// The place in memory of the first lane that `flags` marks; flags is not 0.
std::size_t FirstLane(std::uint64_t flags) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(flags)) / 16;
    } else {
        return static_cast<std::size_t>(std::countl_zero(flags)) / 16;
    }
}

// The lanes from the `skip`-th on in memory order.
std::uint64_t LanesFrom(std::size_t skip) {
    if constexpr (std::endian::native == std::endian::little) {
        return ~std::uint64_t{0} << (16 * skip);
    } else {
        return ~std::uint64_t{0} >> (16 * skip);
    }
}

}  // namespace

// Reads the aligned word that holds the NUL whole, past the end of the string, which cannot
// fault but which AddressSanitizer would report.
__attribute__((no_sanitize_address)) std::size_t CountToNul(const char16_t* s) {
    const auto start = reinterpret_cast<std::uintptr_t>(s);
    std::uintptr_t block = start & ~std::uintptr_t{7};
    std::uint64_t flags = ZeroLanes(LoadAligned(block)) & LanesFrom((start - block) / 2);
    while (flags == 0) {
        block += 8;
        flags = ZeroLanes(LoadAligned(block));
    }
    return (block + 2 * FirstLane(flags) - start) / 2;
}

const char16_t* FindEither(const char16_t* begin, const char16_t* end, char16_t first,
                           char16_t second) {
    const std::uint64_t a = kEachLane * first;
    const std::uint64_t b = kEachLane * second;
    for (; end - begin >= 4; begin += 4) {
        const std::uint64_t word = Load(begin);
        if (const std::uint64_t flags = ZeroLanes(word ^ a) | ZeroLanes(word ^ b); flags != 0) {
            return begin + FirstLane(flags);
        }
    }
    return plain_scan::FindEither(begin, end, first, second);
}

std::size_t WidenAscii(const unsigned char* bytes, std::size_t count, char16_t* out) {
    std::size_t i = 0;
    for (; count - i >= 8 && (Load(bytes + i) & kAboveAscii8) == 0; i += 8) {
        for (std::size_t k = i; k < i + 8; ++k) {
            out[k] = bytes[k];
        }
    }
    return i + plain_scan::WidenAscii(bytes + i, count - i, out + i);
}

std::size_t NarrowAscii(const char16_t* units, std::size_t count, char16_t stop, char* out) {
    const std::uint64_t s = kEachLane * stop;
    std::size_t i = 0;
    for (; count - i >= 4; i += 4) {
        const std::uint64_t word = Load(units + i);
        if ((word & kAboveAscii16) != 0 || ZeroLanes(word ^ s) != 0) {
            break;
        }
        for (std::size_t k = i; k < i + 4; ++k) {
            out[k] = static_cast<char>(units[k]);
        }
    }
    return i + plain_scan::NarrowAscii(units + i, count - i, stop, out + i);
}

}  // namespace word_scan
