// Every way of scanning against the one-unit-at-a-time rule: random text at every length up to a
// few hundred units and at every alignment, with each unit that a scan stops at placed at every
// offset (which one goes with which alignment turns, so that each meets every offset of every
// length). The word path is tested wherever the vector path is built, so neither can rot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "text/scan_paths.h"

namespace {

constexpr std::size_t kLongest = 300;

// Units a scan must pass over: letters, lone surrogates, and units that share a byte with one that
// stops a scan, so that a scan comparing bytes instead of units is caught.
constexpr std::array<char16_t, 12> kFiller = {u'a',      u'z',      u'~',      u'\x7F',
                                              u'\x5C00', u'\x015C', u'\x2200', u'\x0A0A',
                                              u'\x2000', u'\x0922', u'\xD83D', u'\xDCFF'};

// The units that end a run of ASCII, the last of them only where it is the stop unit.
constexpr std::array<char16_t, 8> kNotAscii = {u'\x80',   u'\xFF',   u'\x100',  u'\xD800',
                                               u'\xDC80', u'\xFFFF', u'\x7F80', u'\n'};

// One pair a scan looks for, and which of the two is placed.
struct Target {
    char16_t first;
    char16_t second;
    bool placeSecond;
};
constexpr std::array<Target, 8> kTargets = {{{u'\\', u'"', false},
                                             {u'\\', u'"', true},
                                             {u'\\', u'\\', false},
                                             {u' ', u'\t', false},
                                             {u' ', u'\t', true},
                                             {u'\n', u'\n', false},
                                             {u'"', u'\\', true},
                                             {u'\t', u' ', false}}};

struct Units {
    alignas(16) std::array<char16_t, kLongest + 16> buffer{};
};

// `length` random filler units, `align` units past a 16-byte boundary.
char16_t* Fill(Units& units, std::size_t align, std::size_t length, std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> pick(0, kFiller.size() - 1);
    char16_t* begin = units.buffer.data() + align;
    std::generate_n(begin, length, [&] { return kFiller[pick(random)]; });
    return begin;
}

template <typename CountToNul>
void CheckCountToNul(CountToNul countToNul) {
    std::mt19937 random(1);
    Units units;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < 8; ++align) {
            char16_t* s = Fill(units, align, length + 8, random);
            s[length] = u'\0';
            ASSERT_EQ(countToNul(s), plain_scan::CountToNul(s)) << length << " at " << align;
        }
    }
}

template <typename FindEither>
void CheckFindEither(FindEither findEither) {
    std::mt19937 random(2);
    Units units;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < 8; ++align) {
            char16_t* begin = Fill(units, align, length, random);
            const char16_t* end = begin + length;
            for (const Target& t : kTargets) {
                ASSERT_EQ(findEither(begin, end, t.first, t.second), end);
            }
            for (std::size_t at = 0; at < length; ++at) {
                const Target& t = kTargets[(at + align) % kTargets.size()];
                const char16_t kept = begin[at];
                begin[at] = t.placeSecond ? t.second : t.first;
                ASSERT_EQ(findEither(begin, end, t.first, t.second), begin + at)
                    << length << " at " << align << ", unit " << int{begin[at]} << " at " << at;
                begin[at] = kept;
            }
        }
    }
}

template <typename WidenAscii>
void CheckWidenAscii(WidenAscii widenAscii) {
    constexpr std::array<unsigned char, 4> kStops = {0x80, 0xC3, 0xFF, 0xF4};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> ascii(0, 0x7F);
    alignas(16) std::array<unsigned char, kLongest + 16> bytes{};
    std::array<char16_t, kLongest + 1> expected{};
    std::array<char16_t, kLongest + 1> actual{};
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < 16; ++align) {
            unsigned char* begin = bytes.data() + align;
            std::generate_n(begin, length,
                            [&] { return static_cast<unsigned char>(ascii(random)); });
            for (std::size_t at = 0; at <= length; ++at) {
                const unsigned char kept = at < length ? begin[at] : 0;
                if (at < length) {
                    begin[at] = kStops[(at + align) % kStops.size()];
                }
                std::fill_n(expected.begin(), length + 1, u'?');
                std::fill_n(actual.begin(), length + 1, u'?');
                ASSERT_EQ(widenAscii(begin, length, actual.data()),
                          plain_scan::WidenAscii(begin, length, expected.data()))
                    << length << " at " << align << ", stop at " << at;
                ASSERT_EQ(actual, expected);  // nothing written past what is counted
                if (at < length) {
                    begin[at] = kept;
                }
            }
        }
    }
}

template <typename NarrowAscii>
void CheckNarrowAscii(NarrowAscii narrowAscii) {
    std::mt19937 random(4);
    std::uniform_int_distribution<int> ascii(1, 0x7F);
    Units units;
    std::array<char, kLongest + 1> expected{};
    std::array<char, kLongest + 1> actual{};
    for (std::size_t length = 0; length <= kLongest; ++length) {
        const char16_t stop = length % 2 == 0 ? u'\0' : u'\n';  // what each sink passes
        for (std::size_t align = 0; align < 8; ++align) {
            char16_t* begin = units.buffer.data() + align;
            std::generate_n(begin, length, [&] {
                const auto unit = static_cast<char16_t>(ascii(random));
                return unit == u'\n' ? u'.' : unit;
            });
            for (std::size_t at = 0; at <= length; ++at) {
                const char16_t kept = at < length ? begin[at] : u'\0';
                if (at < length) {
                    begin[at] = kNotAscii[(at + align) % kNotAscii.size()];
                }
                std::fill_n(expected.begin(), length + 1, '?');
                std::fill_n(actual.begin(), length + 1, '?');
                ASSERT_EQ(narrowAscii(begin, length, stop, actual.data()),
                          plain_scan::NarrowAscii(begin, length, stop, expected.data()))
                    << length << " at " << align << ", stop at " << at;
                ASSERT_EQ(actual, expected);  // nothing written past what is counted
                if (at < length) {
                    begin[at] = kept;
                }
            }
        }
    }
}

TEST(WordScan, AgreesWithThePlainScan) {
    CheckCountToNul(word_scan::CountToNul);
    CheckFindEither(word_scan::FindEither);
    CheckWidenAscii(word_scan::WidenAscii);
    CheckNarrowAscii(word_scan::NarrowAscii);
}

#ifdef __SSE2__
TEST(Sse2Scan, AgreesWithThePlainScan) {
    CheckCountToNul(sse2_scan::CountToNul);
    CheckFindEither(sse2_scan::FindEither);
    CheckWidenAscii(sse2_scan::WidenAscii);
    CheckNarrowAscii(sse2_scan::NarrowAscii);
}
#endif

}  // namespace
