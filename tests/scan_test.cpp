// Every way of scanning against the rules of scan_paths.h, stated again here, so that the one-unit
// path is tested too: text at every length up to a few hundred units and at every alignment, with
// each unit that decides a scan placed at every offset. Up to kEveryUnitUpTo units, two of the
// widest steps and more, every such unit meets every offset of every length and alignment; beyond
// it they take turns. The word path is tested wherever the vector path is built, so neither can
// rot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <span>
#include <vector>

#include "text/scan_paths.h"

namespace {

constexpr std::size_t kLongest = 300;
constexpr std::size_t kEveryUnitUpTo = 72;

// Units a scan must pass over: letters, lone surrogates, and units that share a byte with one that
// stops a scan, or whose only set bit is the top one, so that a scan comparing bytes instead of
// units is caught.
constexpr std::array<char16_t, 14> kFiller = {u'a',      u'z',      u'~',      u'\x7F',   u'\x5C00',
                                              u'\x015C', u'\x2200', u'\x0A0A', u'\x2000', u'\x0922',
                                              u'\xD83D', u'\xDCFF', u'\x8000', u'\x0100'};

// The units placed at `at`: all of `units` in short text, one of them in turn in longer text.
template <typename Unit, std::size_t N>
std::span<const Unit> Placed(const std::array<Unit, N>& units, std::size_t length, std::size_t at,
                             std::size_t align) {
    if (length <= kEveryUnitUpTo) {
        return units;
    }
    return std::span<const Unit>(&units[(at + align) % N], 1);
}

// The units that decide a run of ASCII: each side of every bound of UTF-8 and of the top byte, the
// stop units (NUL and the line feed, what the sinks pass) and their neighbours, and units that a
// scan testing bytes, or with a mask off by a bit, would take for ASCII.
constexpr std::array<char16_t, 19> kNarrowUnits = {
    u'\0',     u'\x01',   u'\t',     u'\n',     u'\v',     u'\x7F',   u'\x80',
    u'\xFF',   u'\x100',  u'\x7FF',  u'\x800',  u'\x7F80', u'\xFF7F', u'\xFF80',
    u'\xFFFF', u'\xD800', u'\xDC80', u'\x8000', u'\x0A00'};
constexpr std::array<char16_t, 2> kStops = {u'\0', u'\n'};

// Each side of 0x80, lead and continuation bytes, the highest.
constexpr std::array<unsigned char, 10> kWidenBytes = {0x00, 0x7F, 0x80, 0x81, 0xBF,
                                                       0xC0, 0xC3, 0xF4, 0xFE, 0xFF};

// One pair a scan looks for.
struct Target {
    char16_t first;
    char16_t second;
};
constexpr std::array<Target, 6> kTargets = {
    {{u'\\', u'"'}, {u'\\', u'\\'}, {u' ', u'\t'}, {u'\n', u'\n'}, {u'"', u'\\'}, {u'\t', u' '}}};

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

// `length` units that each differ from one of the target's in a single bit, in turns that put
// each of them in every lane as the length and the alignment change.
char16_t* FillWithNeighbours(Units& units, std::size_t align, std::size_t length, Target t) {
    std::vector<char16_t> neighbours;
    for (const char16_t unit : {t.first, t.second}) {
        for (int bit = 0; bit < 16; ++bit) {
            const auto near = static_cast<char16_t>(unit ^ (1u << bit));
            if (near != t.first && near != t.second) {
                neighbours.push_back(near);
            }
        }
    }
    char16_t* begin = units.buffer.data() + align;
    for (std::size_t i = 0; i < length; ++i) {
        begin[i] = neighbours[(i + align + length) % neighbours.size()];
    }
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
            ASSERT_EQ(countToNul(s), length) << "at " << align;
        }
    }
}

template <typename FindEither>
void CheckFindEither(FindEither findEither) {
    std::mt19937 random(2);
    Units units;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < 8; ++align) {
            if (length > kEveryUnitUpTo) {
                // Each target and each of its two units in turn, among random filler.
                char16_t* begin = Fill(units, align, length, random);
                const char16_t* end = begin + length;
                for (const Target& t : kTargets) {
                    ASSERT_EQ(findEither(begin, end, t.first, t.second), end);
                }
                for (std::size_t at = 0; at < length; ++at) {
                    const std::size_t turn = (at + align) % (2 * kTargets.size());
                    const Target& t = kTargets[turn / 2];
                    const char16_t kept = begin[at];
                    begin[at] = turn % 2 == 0 ? t.first : t.second;
                    ASSERT_EQ(findEither(begin, end, t.first, t.second), begin + at)
                        << length << " at " << align << ", unit " << int{begin[at]} << " at " << at;
                    begin[at] = kept;
                }
                continue;
            }
            // Both units of every target at every offset, among units one bit away from them, and
            // again with the other unit at the end, which must not be taken for the first match.
            for (const Target& t : kTargets) {
                char16_t* begin = FillWithNeighbours(units, align, length, t);
                const char16_t* end = begin + length;
                ASSERT_EQ(findEither(begin, end, t.first, t.second), end)
                    << length << " at " << align << ", looking for " << int{t.first} << " "
                    << int{t.second};
                for (std::size_t at = 0; at < length; ++at) {
                    for (const bool second : {false, true}) {
                        const char16_t keptAt = begin[at];
                        const char16_t keptLast = begin[length - 1];
                        begin[at] = second ? t.second : t.first;
                        ASSERT_EQ(findEither(begin, end, t.first, t.second), begin + at)
                            << length << " at " << align << ", unit " << int{begin[at]} << " at "
                            << at;
                        begin[length - 1] = second ? t.first : t.second;
                        begin[at] = second ? t.second : t.first;
                        ASSERT_EQ(findEither(begin, end, t.first, t.second), begin + at)
                            << length << " at " << align << ", unit " << int{begin[at]} << " at "
                            << at << " and one at the end";
                        begin[length - 1] = keptLast;
                        begin[at] = keptAt;
                    }
                }
            }
        }
    }
}

// Whether `out` holds the first `count` of `in`, each as it stands, and nothing after them up to
// `length`; leaves it as it was before the scan wrote to it.
template <typename Out, typename In>
bool WroteOnly(Out& out, const In* in, std::size_t count, std::size_t length) {
    bool same = true;
    for (std::size_t i = 0; i < count; ++i) {
        same = same && out[i] == static_cast<typename Out::value_type>(in[i]);
        out[i] = '?';
    }
    for (std::size_t i = count; i <= length; ++i) {
        if (out[i] != '?') {
            same = false;
            out[i] = '?';
        }
    }
    return same;
}

template <typename WidenAscii>
void CheckWidenAscii(WidenAscii widenAscii) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> ascii(0, 0x7F);
    alignas(16) std::array<unsigned char, kLongest + 16> bytes{};
    std::array<char16_t, kLongest + 1> out;
    out.fill(u'?');
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < 16; ++align) {
            unsigned char* begin = bytes.data() + align;
            std::generate_n(begin, length,
                            [&] { return static_cast<unsigned char>(ascii(random)); });
            for (std::size_t at = 0; at <= length; ++at) {
                const unsigned char kept = at < length ? begin[at] : 0;
                for (const unsigned char byte : Placed(kWidenBytes, length, at, align)) {
                    if (at < length) {
                        begin[at] = byte;
                    }
                    const std::size_t count = at < length && byte >= 0x80 ? at : length;
                    ASSERT_EQ(widenAscii(begin, length, out.data()), count)
                        << length << " at " << align << ", byte " << int{byte} << " at " << at;
                    ASSERT_TRUE(WroteOnly(out, begin, count, length))
                        << length << " at " << align << ", byte " << int{byte} << " at " << at;
                }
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
    std::uniform_int_distribution<int> ascii(0, 0x7F);
    Units units;
    std::array<char, kLongest + 1> out;
    out.fill('?');
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (const char16_t stop : kStops) {
            if (length > kEveryUnitUpTo && stop != kStops[length % 2]) {
                continue;
            }
            for (std::size_t align = 0; align < 8; ++align) {
                char16_t* begin = units.buffer.data() + align;
                std::generate_n(begin, length, [&] {
                    const auto unit = static_cast<char16_t>(ascii(random));
                    return unit == stop ? u'.' : unit;
                });
                for (std::size_t at = 0; at <= length; ++at) {
                    const char16_t kept = at < length ? begin[at] : u'\0';
                    for (const char16_t unit : Placed(kNarrowUnits, length, at, align)) {
                        if (at < length) {
                            begin[at] = unit;
                        }
                        const bool stops = unit >= 0x80 || unit == stop;
                        const std::size_t count = at < length && stops ? at : length;
                        ASSERT_EQ(narrowAscii(begin, length, stop, out.data()), count)
                            << length << " at " << align << ", unit " << int{unit} << " at " << at
                            << ", stop " << int{stop};
                        ASSERT_TRUE(WroteOnly(out, begin, count, length))
                            << length << " at " << align << ", unit " << int{unit} << " at " << at
                            << ", stop " << int{stop};
                    }
                    if (at < length) {
                        begin[at] = kept;
                    }
                }
            }
        }
    }
}

TEST(PlainScan, FollowsTheRules) {
    CheckCountToNul(plain_scan::CountToNul);
    CheckFindEither(plain_scan::FindEither);
    CheckWidenAscii(plain_scan::WidenAscii);
    CheckNarrowAscii(plain_scan::NarrowAscii);
}

TEST(WordScan, FollowsTheRules) {
    CheckCountToNul(word_scan::CountToNul);
    CheckFindEither(word_scan::FindEither);
    CheckWidenAscii(word_scan::WidenAscii);
    CheckNarrowAscii(word_scan::NarrowAscii);
}

#ifdef __SSE2__
TEST(Sse2Scan, FollowsTheRules) {
    CheckCountToNul(sse2_scan::CountToNul);
    CheckFindEither(sse2_scan::FindEither);
    CheckWidenAscii(sse2_scan::WidenAscii);
    CheckNarrowAscii(sse2_scan::NarrowAscii);
}
#endif

}  // namespace
