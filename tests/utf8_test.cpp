#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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
                    DecodeCase{"LeadByteBeforeQuote", "\xC3\"", u"\xDCC3\""}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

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
    [](const testing::TestParamInfo<PrefixCase>& info) { return info.param.name; });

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

// What Encode gives unit by unit, with a line feed as CR LF when asked: the rule EncodeRun keeps.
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

TEST(Utf8, EncodeRunGivesWhatEncodeGivesUnitByUnit) {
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
                ASSERT_EQ(bytes, EncodeEach(units, raw, crlf)) << round;
            }
        }
    }
}

}  // namespace
