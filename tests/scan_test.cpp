// Every way of scanning against the rules of scan_paths.h, stated again here, so that the one-unit
// path is tested too. Each check is one case: a text of some length, some units past a 16-byte
// boundary, with the unit that decides the scan at one position, built afresh from that
// description and named by it when it fails. The families below make every length up to a few
// hundred units, every alignment and every position; up to kEveryUnitUpTo units, two of the
// widest steps and more, every deciding unit meets every position, beyond it they take turns. The
// word path is tested wherever the vector path is built, so neither can rot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <random>
#include <span>
#include <vector>

#include "text/scan_paths.h"

namespace {

constexpr std::size_t kLongest = 300;
constexpr std::size_t kEveryUnitUpTo = 72;
constexpr std::size_t kUnitAlignments = 8;  // 16-bit units in 16 bytes
constexpr std::size_t kByteAlignments = 16;

// Units a scan must pass over: letters, lone surrogates, and units that share a byte with one that
// stops a scan, or whose only set bit is the top one, so that a scan comparing bytes instead of
// units is caught.
constexpr std::array<char16_t, 14> kFiller = {u'a',      u'z',      u'~',      u'\x7F',   u'\x5C00',
                                              u'\x015C', u'\x2200', u'\x0A0A', u'\x2000', u'\x0922',
                                              u'\xD83D', u'\xDCFF', u'\x8000', u'\x0100'};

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

// One text a scan is tried on: filler (see FillerAt), and one unit placed.
struct TextCase {
    std::size_t length;  // units, or bytes, scanned
    std::size_t align;   // units, or bytes, past a 16-byte boundary
    std::size_t at;      // where `unit` stands; `length`: nowhere
    char16_t unit;
    char16_t stop = u'\0';  // NarrowAscii's
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    os << c.length << " long, " << c.align << " past the boundary, ";
    if (c.at == c.length) {
        os << "nothing placed";
    } else {
        os << "unit 0x" << std::hex << int{c.unit} << std::dec << " at " << c.at;
    }
    return os;
}

// Filler is a window of a pool drawn once, at a place that moves with the length and alignment:
// the name alone rebuilds the text, and texts of neighbouring lengths differ.
constexpr std::size_t kPoolSpan = 4096;
// How far the window moves for each step of length * kByteAlignments + alignment: odd, so prime to
// the span, a power of two, and texts of different lengths or alignments start at different places
// of the pool; and far from 0 and from the span, so that the filler of neighbouring texts is not
// the same units shifted by one.
constexpr std::size_t kWindowStride = 131;

template <typename Unit, typename Draw>
std::vector<Unit> Pool(unsigned seed, Draw draw) {
    std::mt19937 random(seed);
    std::vector<Unit> pool(kPoolSpan + kLongest + 8);
    std::generate(pool.begin(), pool.end(), [&] { return draw(random); });
    return pool;
}

template <typename Unit>
const Unit* FillerAt(const std::vector<Unit>& pool, const TextCase& c) {
    return pool.data() + (c.length * kByteAlignments + c.align) * kWindowStride % kPoolSpan;
}

const std::vector<char16_t>& FillerUnits() {
    static const std::vector<char16_t> pool =
        Pool<char16_t>(1, [](std::mt19937& random) { return kFiller[random() % kFiller.size()]; });
    return pool;
}

const std::vector<unsigned char>& AsciiBytes() {
    static const std::vector<unsigned char> pool = Pool<unsigned char>(
        3, [](std::mt19937& random) { return static_cast<unsigned char>(random() % 0x80); });
    return pool;
}

const std::vector<char16_t>& AsciiUnits() {
    static const std::vector<char16_t> pool = Pool<char16_t>(
        4, [](std::mt19937& random) { return static_cast<char16_t>(random() % 0x80); });
    return pool;
}

// The units placed at `at`: all of `units` in short text, one of them in turn in longer text; at
// the end, where nothing is placed, one.
template <typename Unit, std::size_t N>
std::span<const Unit> UnitsToPlace(const std::array<Unit, N>& units, std::size_t length,
                                   std::size_t at, std::size_t align) {
    if (length <= kEveryUnitUpTo && at < length) {
        return units;
    }
    return std::span<const Unit>(&units[(at + align) % N], 1);
}

// Every case of a family whose text is decided by one unit: each length, alignment and position.
template <typename Unit, std::size_t N, typename Check>
void ForEachPlacement(const std::array<Unit, N>& units, std::size_t alignments, Check check) {
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < alignments; ++align) {
            for (std::size_t at = 0; at <= length; ++at) {
                for (const Unit unit : UnitsToPlace(units, length, at, align)) {
                    ASSERT_TRUE(check(TextCase{length, align, at, unit}));
                }
            }
        }
    }
}

struct Units {
    alignas(16) std::array<char16_t, kLongest + 16> buffer{};
    char16_t* At(std::size_t align) { return buffer.data() + align; }
};

struct Bytes {
    alignas(16) std::array<unsigned char, kLongest + 16> buffer{};
    unsigned char* At(std::size_t align) { return buffer.data() + align; }
};

// Whether `out` holds the first `count` of `in`, each as it stands, and is untouched after them
// up to `length`.
template <typename Out, typename In>
bool WroteOnly(const Out& out, const In* in, std::size_t count, std::size_t length) {
    for (std::size_t i = 0; i < count; ++i) {
        if (out[i] != static_cast<typename Out::value_type>(in[i])) {
            return false;
        }
    }
    for (std::size_t i = count; i <= length; ++i) {
        if (out[i] != '?') {
            return false;
        }
    }
    return true;
}

// CountToNul: filler, the NUL after `length` units, filler after it.
template <typename CountToNul>
testing::AssertionResult CountsToTheNul(CountToNul countToNul, const TextCase& c) {
    Units units;
    char16_t* s = units.At(c.align);
    std::copy_n(FillerAt(FillerUnits(), c), c.length + 8, s);
    s[c.length] = u'\0';
    const std::size_t counted = countToNul(s);
    if (counted == c.length) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << c << ", the NUL after it: counted " << counted;
}

template <typename CountToNul>
void CheckCountToNul(CountToNul countToNul) {
    for (std::size_t length = 0; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < kUnitAlignments; ++align) {
            ASSERT_TRUE(CountsToTheNul(countToNul, TextCase{length, align, length, u'\0'}));
        }
    }
}

// FindEither on one text: the case's unit at `at` (none where at == length), and the other unit
// of the target at the end where `otherAtEnd`, which must not be taken for the first match. The
// rest is filler, or, in short text, units one bit away from the target's.
struct FindCase {
    TextCase text;
    Target target;
    bool neighbours = false;
    bool otherAtEnd = false;
};

std::ostream& operator<<(std::ostream& os, const FindCase& c) {
    return os << c.text << ", looking for 0x" << std::hex << int{c.target.first} << " or 0x"
              << int{c.target.second} << std::dec << (c.neighbours ? " among neighbours" : "")
              << (c.otherAtEnd ? ", the other one at the end" : "");
}

// Units that each differ from one of the target's in a single bit.
std::vector<char16_t> Neighbours(Target t) {
    std::vector<char16_t> neighbours;
    for (const char16_t unit : {t.first, t.second}) {
        for (int bit = 0; bit < 16; ++bit) {
            const auto near = static_cast<char16_t>(unit ^ (1u << bit));
            if (near != t.first && near != t.second) {
                neighbours.push_back(near);
            }
        }
    }
    return neighbours;
}

// The neighbours of the target, in turns that put each of them in every lane as the length and
// the alignment change.
void FillWithNeighbours(char16_t* begin, std::size_t length, std::size_t align, Target t) {
    static const std::array<std::vector<char16_t>, kTargets.size()> kNeighbours = [] {
        std::array<std::vector<char16_t>, kTargets.size()> all;
        std::transform(kTargets.begin(), kTargets.end(), all.begin(), Neighbours);
        return all;
    }();
    const auto which = std::find_if(kTargets.begin(), kTargets.end(), [t](const Target& x) {
        return x.first == t.first && x.second == t.second;
    });
    const std::vector<char16_t>& neighbours =
        kNeighbours[static_cast<std::size_t>(which - kTargets.begin())];
    for (std::size_t i = 0; i < length; ++i) {
        begin[i] = neighbours[(i + align + length) % neighbours.size()];
    }
}

template <typename FindEither>
testing::AssertionResult FindsTheFirst(FindEither findEither, const FindCase& c) {
    const TextCase& text = c.text;
    Units units;
    char16_t* begin = units.At(text.align);
    if (c.neighbours) {
        FillWithNeighbours(begin, text.length, text.align, c.target);
    } else {
        std::copy_n(FillerAt(FillerUnits(), text), text.length, begin);
    }
    if (c.otherAtEnd) {
        begin[text.length - 1] = text.unit == c.target.first ? c.target.second : c.target.first;
    }
    if (text.at < text.length) {
        begin[text.at] = text.unit;
    }
    const char16_t* found = findEither(begin, begin + text.length, c.target.first, c.target.second);
    if (found == begin + text.at) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << c << ": found at " << found - begin;
}

template <typename FindEither>
void CheckFindEitherInLongText(FindEither findEither) {
    for (std::size_t length = kEveryUnitUpTo + 1; length <= kLongest; ++length) {
        for (std::size_t align = 0; align < kUnitAlignments; ++align) {
            for (const Target& t : kTargets) {
                const TextCase none{length, align, length, u'\0'};
                ASSERT_TRUE(FindsTheFirst(findEither, FindCase{.text = none, .target = t}));
            }
            // Each target and each of its two units in turn.
            for (std::size_t at = 0; at < length; ++at) {
                const std::size_t turn = (at + align) % (2 * kTargets.size());
                const Target& t = kTargets[turn / 2];
                const TextCase text{length, align, at, turn % 2 == 0 ? t.first : t.second};
                ASSERT_TRUE(FindsTheFirst(findEither, FindCase{.text = text, .target = t}));
            }
        }
    }
}

template <typename FindEither>
void CheckFindEitherInShortText(FindEither findEither) {
    for (std::size_t length = 0; length <= kEveryUnitUpTo; ++length) {
        for (std::size_t align = 0; align < kUnitAlignments; ++align) {
            for (const Target& t : kTargets) {
                const TextCase none{length, align, length, u'\0'};
                ASSERT_TRUE(FindsTheFirst(findEither,
                                          FindCase{.text = none, .target = t, .neighbours = true}));
                for (std::size_t at = 0; at < length; ++at) {
                    for (const char16_t unit : {t.first, t.second}) {
                        const TextCase text{length, align, at, unit};
                        ASSERT_TRUE(FindsTheFirst(
                            findEither, FindCase{.text = text, .target = t, .neighbours = true}));
                        ASSERT_TRUE(FindsTheFirst(findEither, FindCase{.text = text,
                                                                       .target = t,
                                                                       .neighbours = true,
                                                                       .otherAtEnd = true}));
                    }
                }
            }
        }
    }
}

// WidenAscii: random ASCII bytes, the case's byte at `at`; the count stops at a byte from 0x80.
template <typename WidenAscii>
testing::AssertionResult WidensTheAscii(WidenAscii widenAscii, const TextCase& c) {
    Bytes bytes;
    unsigned char* begin = bytes.At(c.align);
    std::copy_n(FillerAt(AsciiBytes(), c), c.length, begin);
    const auto byte = static_cast<unsigned char>(c.unit);
    if (c.at < c.length) {
        begin[c.at] = byte;
    }
    std::array<char16_t, kLongest + 1> out;
    out.fill(u'?');
    const std::size_t expected = c.at < c.length && byte >= 0x80 ? c.at : c.length;
    const std::size_t counted = widenAscii(begin, c.length, out.data());
    if (counted != expected) {
        return testing::AssertionFailure() << c << ": counted " << counted;
    }
    if (!WroteOnly(out, begin, expected, c.length)) {
        return testing::AssertionFailure() << c << ": wrote other units than the bytes";
    }
    return testing::AssertionSuccess();
}

template <typename WidenAscii>
void CheckWidenAscii(WidenAscii widenAscii) {
    ForEachPlacement(kWidenBytes, kByteAlignments,
                     [&](const TextCase& c) { return WidensTheAscii(widenAscii, c); });
}

// NarrowAscii: random ASCII units other than the stop, the case's unit at `at`; the count stops
// at a unit from 0x80 or at the stop.
template <typename NarrowAscii>
testing::AssertionResult NarrowsTheAscii(NarrowAscii narrowAscii, const TextCase& c) {
    Units units;
    char16_t* begin = units.At(c.align);
    std::replace_copy(FillerAt(AsciiUnits(), c), FillerAt(AsciiUnits(), c) + c.length, begin,
                      c.stop, u'.');
    if (c.at < c.length) {
        begin[c.at] = c.unit;
    }
    std::array<char, kLongest + 1> out;
    out.fill('?');
    const bool stops = c.unit >= 0x80 || c.unit == c.stop;
    const std::size_t expected = c.at < c.length && stops ? c.at : c.length;
    const std::size_t counted = narrowAscii(begin, c.length, c.stop, out.data());
    if (counted != expected) {
        return testing::AssertionFailure() << c << ", stop 0x" << std::hex << int{c.stop}
                                           << std::dec << ": counted " << counted;
    }
    if (!WroteOnly(out, begin, expected, c.length)) {
        return testing::AssertionFailure() << c << ", stop 0x" << std::hex << int{c.stop}
                                           << std::dec << ": wrote other bytes than the units";
    }
    return testing::AssertionSuccess();
}

// Both stops in short text; beyond it, one of them in turn.
template <typename NarrowAscii>
void CheckNarrowAscii(NarrowAscii narrowAscii) {
    for (const char16_t stop : kStops) {
        ForEachPlacement(kNarrowUnits, kUnitAlignments, [&](TextCase c) {
            if (c.length > kEveryUnitUpTo && stop != kStops[c.length % 2]) {
                return testing::AssertionSuccess();
            }
            c.stop = stop;
            return NarrowsTheAscii(narrowAscii, c);
        });
    }
}

// Each way of scanning, as one type of the typed suite below.
struct PlainScan {
    static constexpr auto CountToNul = plain_scan::CountToNul;
    static constexpr auto FindEither = plain_scan::FindEither;
    static constexpr auto WidenAscii = plain_scan::WidenAscii;
    static constexpr auto NarrowAscii = plain_scan::NarrowAscii;
};
struct WordScan {
    static constexpr auto CountToNul = word_scan::CountToNul;
    static constexpr auto FindEither = word_scan::FindEither;
    static constexpr auto WidenAscii = word_scan::WidenAscii;
    static constexpr auto NarrowAscii = word_scan::NarrowAscii;
};
#ifdef __SSE2__
struct Sse2Scan {
    static constexpr auto CountToNul = sse2_scan::CountToNul;
    static constexpr auto FindEither = sse2_scan::FindEither;
    static constexpr auto WidenAscii = sse2_scan::WidenAscii;
    static constexpr auto NarrowAscii = sse2_scan::NarrowAscii;
};
using ScanPaths = testing::Types<PlainScan, WordScan, Sse2Scan>;
#else
using ScanPaths = testing::Types<PlainScan, WordScan>;
#endif

template <typename Path>
class ScanPath : public testing::Test {};
TYPED_TEST_SUITE(ScanPath, ScanPaths);

TYPED_TEST(ScanPath, CountToNul) {
    CheckCountToNul(TypeParam::CountToNul);
}
TYPED_TEST(ScanPath, FindEitherInShortText) {
    CheckFindEitherInShortText(TypeParam::FindEither);
}
TYPED_TEST(ScanPath, FindEitherInLongText) {
    CheckFindEitherInLongText(TypeParam::FindEither);
}
TYPED_TEST(ScanPath, WidenAscii) {
    CheckWidenAscii(TypeParam::WidenAscii);
}
TYPED_TEST(ScanPath, NarrowAscii) {
    CheckNarrowAscii(TypeParam::NarrowAscii);
}

}  // namespace
