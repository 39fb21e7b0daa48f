#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/row_name.h"
#include "support/utf8_strings.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string units;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesTheseUnitsAndEncodesBack) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(DecodeString(c.bytes), c.units);
    EXPECT_EQ(EncodeString(c.units), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTable,
    testing::Values(DecodeCase{"Ascii", "say\\thi", u"say\\thi"},
                    DecodeCase{"TwoBytes", "\xC3\xA9", u"\u00e9"},
                    DecodeCase{"ThreeBytes", "\xE2\x82\xAC", u"\u20ac"},
                    DecodeCase{"FourBytesBecomeAPair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    DecodeCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                    DecodeCase{"PairWhoseLowHalfLooksEscaped", "\xF0\x90\x82\x80", u"\U00010080"},
                    DecodeCase{"OverlongSlash", "\xC0\xAF", u"\xDCC0\xDCAF"},
                    DecodeCase{"OverlongThreeBytes", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
                    DecodeCase{"EncodedSurrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                    DecodeCase{"AboveUnicode", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
                    DecodeCase{"TruncatedAtTheEnd", "a\xE2\x82", u"a\xDCE2\xDC82"},
                    DecodeCase{"StrayContinuation", "\x80x", u"\xDC80x"},
                    DecodeCase{"HighBytes", "\xF5\xFF\xFE", u"\xDCF5\xDCFF\xDCFE"},
                    DecodeCase{"LeadByteBeforeBackslash", "\xE2\\t", u"\xDCE2\\t"},
                    DecodeCase{"LeadByteBeforeQuote", "\xC3\"", u"\xDCC3\""},
                    // Each side of every bound of UTF-8, as bytes the plain encoder must write.
                    DecodeCase{"LastOfOneByte", "\x7F", u"\x7F"},
                    DecodeCase{"FirstOfTwoBytes", "\xC2\x80", u"\x80"},
                    DecodeCase{"LastOfTwoBytes", "\xDF\xBF", u"\x7FF"},
                    DecodeCase{"FirstOfThreeBytes", "\xE0\xA0\x80", u"\x800"},
                    DecodeCase{"BelowTheSurrogates", "\xED\x9F\xBF", u"\xD7FF"},
                    DecodeCase{"AboveTheSurrogates", "\xEE\x80\x80", u"\xE000"},
                    DecodeCase{"LastOfThreeBytes", "\xEF\xBF\xBF", u"\xFFFF"},
                    DecodeCase{"FirstOfFourBytes", "\xF0\x90\x80\x80", u"\xD800\xDC00"}),
    RowName<DecodeCase>);

struct PrefixCase {
    const char* name;
    std::string bytes;
    std::size_t limit;
    std::size_t prefix;
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.name;
}

class PrefixTable : public testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTable, EndsBetweenCharacters) {
    const PrefixCase& c = GetParam();
    const auto* p = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(WholeCharactersPrefix(p, p + c.bytes.size(), c.limit), c.prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixTable,
    testing::Values(PrefixCase{"AllFits", "ab\xC3\xA9", 8, 4}, PrefixCase{"Ascii", "abcdef", 4, 4},
                    PrefixCase{"TwoBytesAcrossTheLimit", "abc\xC3\xA9", 4, 3},
                    PrefixCase{"ThreeBytesAcrossTheLimit", "ab\xE2\x82\xAC", 4, 2},
                    PrefixCase{"FourBytesEndingOneShort", "a\xF0\x9F\x98\x80", 4, 1},
                    PrefixCase{"FourBytesEndingAtTheLimit", "\xF0\x9F\x98\x80z", 4, 4},
                    PrefixCase{"FirstCharacterLongerThanTheLimit", "\xF0\x9F\x98\x80z", 2, 4},
                    PrefixCase{"OneByteLimit", "\xE2\x82\xACz", 1, 3},
                    // Bytes outside a well-formed sequence are characters of one byte each.
                    PrefixCase{"StrayContinuations", "\x80\x80\x80\x80\x80", 3, 3},
                    PrefixCase{"TruncatedSequence", "\xE2\x82z", 1, 1},
                    PrefixCase{"EncodedSurrogate", "\xED\xA0\x80", 2, 2}),
    RowName<PrefixCase>);

TEST(Utf8, AnyBytesSurviveTheRoundTrip) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> near(0x7E, 0xFF);  // mostly the bytes that can go wrong
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& b : bytes) {
            b = static_cast<char>(round % 2 == 0 ? byte(random) : near(random));
        }
        ASSERT_EQ(EncodeString(DecodeString(bytes)), bytes);
    }
}

TEST(Utf8, UnpairedSurrogatesBecomeTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(EncodeString(u"\xD800"), fffd);
    EXPECT_EQ(EncodeString(u"\xD800x"), fffd + "x");
    EXPECT_EQ(EncodeString(u"\xD800\xD800\xDE00"), fffd + "\xF0\x90\x88\x80");
    EXPECT_EQ(EncodeString(u"\xDE00"), fffd);
    EXPECT_EQ(EncodeString(u"\xDC41"), fffd);  // below the escaped-byte range
    EXPECT_EQ(EncodeString(u"\xDCC3", false), fffd);
    EXPECT_EQ(EncodeString(u"\xDCC3"), "\xC3");
}

// UTF-8 written plainly from the code points, the rule the encoder's paths must all keep: a pair
// of surrogates is one code point; any other surrogate is U+FFFD, or, with raw-byte escapes, the
// byte U+DC80..U+DCFF was decoded from; a line feed is CR LF when asked.
std::string ReferenceEncode(const std::u16string& units, bool rawByteEscapes, bool crlf) {
    std::string bytes;
    const auto put = [&](char32_t cp) {
        if (cp < 0x80) {
            bytes.push_back(static_cast<char>(cp));
            return;
        }
        const int trailing = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
        const char32_t lead[] = {0, 0xC0, 0xE0, 0xF0};
        bytes.push_back(static_cast<char>(lead[trailing] + (cp >> (6 * trailing))));
        for (int k = trailing - 1; k >= 0; --k) {
            bytes.push_back(static_cast<char>(0x80 + ((cp >> (6 * k)) % 64)));
        }
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        const bool lowNext =
            i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000;
        if (high && lowNext) {
            put(0x10000 + (unit - 0xD800) * 0x400 + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xDC80 && unit < 0xDD00 && rawByteEscapes) {
            bytes.push_back(static_cast<char>(unit - 0xDC00));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            put(0xFFFD);
        } else if (unit == u'\n' && crlf) {
            bytes += "\r\n";
        } else {
            put(unit);
        }
    }
    return bytes;
}

// What Encode gives unit by unit, with a line feed as CR LF when asked.
std::string EncodeEach(const std::u16string& units, bool rawByteEscapes, bool crlf) {
    Utf8Encoder encoder{rawByteEscapes, crlf, 0};
    std::string bytes;
    char buffer[kMostBytesPerUnit];
    for (const char16_t unit : units) {
        bytes.append(buffer, static_cast<std::size_t>(encoder.Encode(unit, buffer)));
    }
    bytes.append(buffer, static_cast<std::size_t>(encoder.Finish(buffer)));
    return bytes;
}

TEST(Utf8, EncodeRunAndEncodeUnitByUnitKeepTheRule) {
    // Runs of ASCII of every length between units of every other kind, into rooms of many sizes.
    const std::u16string others = u"\n\u00e9\u4e2d\xD83D\xDE00\xDCC3\xD800\xDFFF\x7F";
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> runLength(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, others.size() - 1);
    std::uniform_int_distribution<std::size_t> roomSize(kMostBytesPerUnit, 64);
    for (int round = 0; round < 2000; ++round) {
        std::u16string units;
        while (units.size() < 200) {
            units.append(runLength(random), u'a' + static_cast<char16_t>(round % 26));
            units.push_back(others[pick(random)]);
        }
        for (const bool raw : {false, true}) {
            for (const bool crlf : {false, true}) {
                Utf8Encoder encoder{raw, crlf, 0};
                std::string bytes;
                for (std::size_t taken = 0; taken < units.size();) {
                    std::string room(roomSize(random), '\0');
                    std::size_t written = 0;
                    taken += encoder.EncodeRun(units.data() + taken, units.size() - taken,
                                               room.data(), room.size(), written);
                    ASSERT_LE(written, room.size());
                    bytes.append(room, 0, written);
                }
                char tail[kMostBytesPerUnit];
                bytes.append(tail, static_cast<std::size_t>(encoder.Finish(tail)));
                const std::string expected = ReferenceEncode(units, raw, crlf);
                ASSERT_EQ(bytes, expected) << round;
                ASSERT_EQ(EncodeEach(units, raw, crlf), expected) << round;
            }
        }
    }
}

// Every offset up to here in a run of ASCII puts a unit in each place of the scans' steps (4 and
// 16 units, 8, 16 and 32 bytes) and of the encoder's rooms below.
constexpr std::size_t kFarthestOffset = 40;

// `before` letters, `middle`, then `after` letters: middle at a given offset in a run of ASCII.
template <typename Text>
Text Around(std::size_t before, const Text& middle, std::size_t after) {
    Text text;
    for (std::size_t i = 0; i < before; ++i) {
        text.push_back(static_cast<typename Text::value_type>('a' + i % 26));
    }
    text += middle;
    for (std::size_t i = 0; i < after; ++i) {
        text.push_back(static_cast<typename Text::value_type>('A' + i % 26));
    }
    return text;
}

// The units from `from` to `to` through EncodeRun, into rooms of `room` bytes, as many calls as it
// takes; fails the test when a call writes past its room or takes nothing.
void EncodeInRooms(Utf8Encoder& encoder, const std::u16string& units, std::size_t from,
                   std::size_t to, std::size_t room, std::string& bytes) {
    constexpr char kUntouched = '\xEE';
    std::string buffer(room + kMostBytesPerUnit, kUntouched);
    while (from < to) {
        std::size_t written = 0;
        const std::size_t taken =
            encoder.EncodeRun(units.data() + from, to - from, buffer.data(), room, written);
        ASSERT_GT(taken, 0u);
        ASSERT_LE(written, room);
        ASSERT_EQ(buffer.find_first_not_of(kUntouched, room), std::string::npos)
            << "written past a room of " << room;
        bytes.append(buffer, 0, written);
        from += taken;
    }
}

// The units of `units` as a sink hands them over: the ones in [singleFrom, singleTo) one at a
// time through Encode, as escapes are, all others through EncodeRun; then Finish.
std::string EncodeAsASink(const std::u16string& units, bool rawByteEscapes, bool crlf,
                          std::size_t room, std::size_t singleFrom, std::size_t singleTo) {
    Utf8Encoder encoder{rawByteEscapes, crlf, 0};
    std::string bytes;
    EncodeInRooms(encoder, units, 0, singleFrom, room, bytes);
    for (std::size_t i = singleFrom; i < singleTo; ++i) {
        char buffer[kMostBytesPerUnit];
        bytes.append(buffer, static_cast<std::size_t>(encoder.Encode(units[i], buffer)));
    }
    EncodeInRooms(encoder, units, singleTo, units.size(), room, bytes);
    char tail[kMostBytesPerUnit];
    bytes.append(tail, static_cast<std::size_t>(encoder.Finish(tail)));
    return bytes;
}

TEST(Utf8, EveryBoundaryAtEveryOffsetEncodesByTheRule) {
    // Each side of every bound of UTF-8, pairs from the ends of both surrogate ranges, lone
    // surrogates of every kind (a high one also at the very end, where Finish writes it), each end
    // of the escaped bytes and the units just outside them, the line feed, NUL.
    const std::u16string items[] = {u"\x7F",
                                    u"\x80",
                                    u"\x7FF",
                                    u"\x800",
                                    u"\xD7FF",
                                    u"\xE000",
                                    u"\xFFFD",
                                    u"\xFFFF",
                                    u"\xD800\xDC00",
                                    u"\xDBFF\xDFFF",
                                    u"\xD800\xDFFF",
                                    u"\xDBFF\xDC00",
                                    u"\xD800\xDC80",
                                    u"\xD800",
                                    u"\xDBFF",
                                    u"\xDC00",
                                    u"\xDFFF",
                                    u"\xD800\x80",
                                    u"\xDBFF\n",
                                    u"\xD800\xD800\xDC00",
                                    u"\xDC7F",
                                    u"\xDC80",
                                    u"\xDCFF",
                                    u"\xDD00",
                                    u"\n",
                                    u"\r\n",
                                    std::u16string(1, u'\0')};
    // The first rooms cut a run at every place near the item; the last takes it all at once.
    constexpr std::size_t kRooms[] = {kMostBytesPerUnit, kMostBytesPerUnit + 1, 11, 16, 4096};
    for (const std::u16string& item : items) {
        for (std::size_t before = 0; before <= kFarthestOffset; ++before) {
            for (const std::size_t after : {0, 17}) {
                const std::u16string units = Around(before, item, after);
                for (const bool raw : {false, true}) {
                    for (const bool crlf : {false, true}) {
                        const std::string expected = ReferenceEncode(units, raw, crlf);
                        const auto where = [&] {
                            return testing::Message()
                                   << "item " << std::hex << int{item[0]} << std::dec << " after "
                                   << before << ", raw " << raw << ", crlf " << crlf;
                        };
                        ASSERT_EQ(EncodeEach(units, raw, crlf), expected) << where();
                        for (const std::size_t room : kRooms) {
                            // All in runs; then the unit before the item and the item's first
                            // one at a time, as an escape and the unit after a backslash are
                            // written; then the unit after the item, as an escape after it.
                            const std::size_t next = before + item.size();
                            ASSERT_EQ(EncodeAsASink(units, raw, crlf, room, 0, 0), expected)
                                << where() << ", room " << room;
                            ASSERT_EQ(EncodeAsASink(units, raw, crlf, room,
                                                    before > 0 ? before - 1 : 0, before + 1),
                                      expected)
                                << where() << ", room " << room << ", one at a time before";
                            ASSERT_EQ(EncodeAsASink(units, raw, crlf, room, next,
                                                    std::min(next + 1, units.size())),
                                      expected)
                                << where() << ", room " << room << ", one at a time after";
                        }
                    }
                }
            }
        }
    }
}

TEST(Utf8, EveryBoundaryAtEveryOffsetDecodes) {
    struct Item {
        std::string bytes;
        std::u16string units;
    };
    std::vector<Item> items = {
        {"\x7F", u"\x7F"},
        {"\xC2\x80", u"\x80"},
        {"\xDF\xBF", u"\x7FF"},
        {"\xC1\xBF", u"\xDCC1\xDCBF"},  // overlong
        {"\xC0\x80", u"\xDCC0\xDC80"},
        {"\xE0\xA0\x80", u"\x800"},
        {"\xE0\x9F\xBF", u"\xDCE0\xDC9F\xDCBF"},  // overlong
        {"\xED\x9F\xBF", u"\xD7FF"},
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},  // a surrogate
        {"\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF"},
        {"\xEE\x80\x80", u"\xE000"},
        {"\xEF\xBF\xBF", u"\xFFFF"},
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},  // overlong
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // above U+10FFFF
        {"\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
        // Cut short: by the end, by ASCII, by a lead byte that starts a sequence of its own.
        {"\xE0\xA0", u"\xDCE0\xDCA0"},
        {"\xF0\x90\x80", u"\xDCF0\xDC90\xDC80"},
        {"\xF4\x8F\xBF", u"\xDCF4\xDC8F\xDCBF"},
        {"\xE2\x82!", u"\xDCE2\xDC82!"},
        {"\xE2\xC3\xA9", u"\xDCE2\xE9"},
        {"\xF0\x90\x80\xC2\x80", u"\xDCF0\xDC90\xDC80\x80"},
        {"\xEF\xBF\x7F", u"\xDCEF\xDCBF\x7F"},
        {"\xEF\xBF\xC0", u"\xDCEF\xDCBF\xDCC0"},
    };
    for (int byte = 0x80; byte <= 0xFF; ++byte) {  // each alone, a lead byte cut short included
        items.push_back({std::string(1, static_cast<char>(byte)),
                         std::u16string(1, static_cast<char16_t>(0xDC00 + byte))});
    }
    for (const Item& item : items) {
        for (std::size_t before = 0; before <= kFarthestOffset; ++before) {
            for (const std::size_t after : {0, 1, 7, 8, 15, 16, 31, 32, 33}) {
                const std::string bytes = Around(before, item.bytes, after);
                const std::u16string units = Around(before, item.units, after);
                ASSERT_EQ(DecodeString(bytes), units)
                    << "bytes " << std::hex << int{static_cast<unsigned char>(item.bytes[0])}
                    << std::dec << " after " << before << ", before " << after;
                ASSERT_EQ(EncodeString(units), bytes)
                    << "bytes " << std::hex << int{static_cast<unsigned char>(item.bytes[0])}
                    << std::dec << " after " << before << ", before " << after;
            }
        }
    }
}

}  // namespace
