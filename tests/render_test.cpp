#include "echo/render.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/capture_sink.h"
#include "support/row_name.h"

namespace {

struct RenderCase {
    const char* name;
    std::u16string text;
    bool ignoreQuotes;
    bool newlineAtEnd;
    std::u16string expected;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

class RenderTable : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTable, WritesExactlyTheseUnits) {
    const RenderCase& c = GetParam();
    WideText text(c.text.c_str());
    CaptureSink out;
    RenderMessage(text, EchoOptions{c.newlineAtEnd, c.ignoreQuotes}, out);
    EXPECT_EQ(out.units, c.expected);
    EXPECT_TRUE(out.narrow.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTable,
    testing::Values(RenderCase{"PlainTextUnchanged", u"say hi \u00e9 \t\r\n", false, false,
                               u"say hi \u00e9 \t\r\n"},
                    RenderCase{"EmptyWritesNothing", u"", false, false, u""},
                    RenderCase{"EmptyWithSuffix", u"", false, true, u"CR\n"},
                    RenderCase{"EscapedQuote", u"\\\"", false, false, u"\""},
                    RenderCase{"EscapedBackslash", u"\\\\", false, false, u"\\"},
                    RenderCase{"Alert", u"\\a", false, false, u"\a"},
                    RenderCase{"Backspace", u"\\b", false, false, u"\b"},
                    RenderCase{"Newline", u"\\n", false, false, u"\n"},
                    RenderCase{"CarriageReturn", u"\\r", false, false, u"\r"},
                    RenderCase{"Space", u"\\s", false, false, u" "},
                    RenderCase{"Tab", u"\\t", false, false, u"\t"},
                    RenderCase{"EscapeBetweenLetters", u"a\\tb", false, false, u"a\tb"},
                    RenderCase{"UnknownLetter", u"\\x", false, false, u"\\x"},
                    RenderCase{"UpperCaseIsUnknown", u"\\N", false, false, u"\\N"},
                    RenderCase{"BlankIsUnknown", u"\\ ", false, false, u"\\ "},
                    RenderCase{"DigitIsUnknown", u"\\0", false, false, u"\\0"},
                    RenderCase{"AboveTheTableRange", u"\\\u00e9", false, false, u"\\\u00e9"},
                    RenderCase{"SurrogatePairAfterBackslash", u"\\\U0001F600", false, false,
                               u"\\\U0001F600"},
                    RenderCase{"ThreeBackslashes", u"\\\\\\", false, false, u"\\"},
                    RenderCase{"FourBackslashes", u"\\\\\\\\", false, false, u"\\\\"},
                    RenderCase{"TrailingBackslashDropped", u"abc\\", false, false, u"abc"},
                    RenderCase{"TrailingBackslashThenSuffix", u"abc\\", false, true, u"abcCR\n"},
                    RenderCase{"QuoteKeptByDefault", u"\"hi\"", false, false, u"\"hi\""},
                    RenderCase{"QuotesDroppedUnderQ", u"\"hi\"", true, false, u"hi"},
                    RenderCase{"EscapedQuoteSurvivesQ", u"\\\"", true, false, u"\""},
                    RenderCase{"EscapedBackslashThenDroppedQuote", u"\\\\\"", true, false, u"\\"},
                    RenderCase{"OnlyQuotesUnderQ", u"\"\"\"", true, false, u""},
                    RenderCase{"OnlyQuotesUnderQWithSuffix", u"\"\"", true, true, u"CR\n"},
                    RenderCase{"EscapedNewlineIsLineFeedOnly", u"a\\nb", false, true, u"a\nbCR\n"}),
    RowName<RenderCase>);

TEST(RenderMessage, HolderWithoutBufferWritesOnlyTheSuffix) {
    WideText text(u"x");
    text.Clear();
    CaptureSink out;
    RenderMessage(text, EchoOptions{true, true}, out);
    EXPECT_EQ(out.units, u"CR\n");
}

TEST(RenderMessage, EveryUnitAfterABackslashOutsideTheTableIsKept) {
    // The table's eight units are the only ones with a meaning of their own.
    const std::u16string table = u"\"\\abnrst";
    for (char32_t u = 1; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        if (table.find(unit) != std::u16string::npos) {
            continue;
        }
        const char16_t source[] = {u'\\', unit, u'\0'};
        WideText text(source);
        CaptureSink out;
        RenderMessage(text, EchoOptions{}, out);
        ASSERT_EQ(out.units, (std::u16string{u'\\', unit})) << "unit " << static_cast<int>(u);
    }
}

// What a backslash and `unit` write, stated again by hand: the table's eight, and the backslash
// kept before any other.
std::u16string AfterBackslash(char16_t unit) {
    switch (unit) {
        case u'"':
            return u"\"";
        case u'\\':
            return u"\\";
        case u'a':
            return u"\a";
        case u'b':
            return u"\b";
        case u'n':
            return u"\n";
        case u'r':
            return u"\r";
        case u's':
            return u" ";
        case u't':
            return u"\t";
        default:
            return {u'\\', unit};
    }
}

// Every ASCII unit and a sample of others: alone, after a backslash, between two letters and in
// the middle of a run long enough for the scans' widest step, with and without -q. Only the
// backslash changes anything, and the double quote under -q.
TEST(RenderMessage, EveryUnitThatIsNotSpecialIsWrittenAsItStands) {
    std::u16string units;
    for (char16_t unit = 1; unit < 0x80; ++unit) {
        units.push_back(unit);
    }
    // The bounds of UTF-8, separators and marks, every kind of surrogate, and units that look
    // like a backslash or a double quote or share a byte with one.
    units +=
        u"\x80\xFF\x100\x7FF\x800\x2028\x2029\xFEFF\xFFFD\xFFFE\xFFFF"
        u"\xD800\xDBFF\xDC00\xDC80\xDCFF\xDFFF"
        u"\xFF3C\xFE68\x2216\x29F5\x015C\x5C00\x5C5C\xFF02\x201C\x201D\x0122\x2200\x2222";
    const std::u16string run(20, u'x');
    for (const char16_t unit : units) {
        const std::u16string alone(1, unit);
        for (const bool ignoreQuotes : {false, true}) {
            const bool quoteDropped = unit == u'"' && ignoreQuotes;
            // A backslash at the end is dropped; one before a letter outside the table is kept.
            const std::u16string kept = quoteDropped ? u"" : alone;
            const struct {
                std::u16string source;
                std::u16string expected;
            } cases[] = {
                {alone, unit == u'\\' ? u"" : kept},
                {u"\\" + alone, AfterBackslash(unit)},
                {u"x" + alone + u"y", u"x" + kept + u"y"},
                {run + alone + run, run + kept + run},
            };
            for (const auto& c : cases) {
                const WideText text(c.source.c_str());
                CaptureSink out;
                RenderMessage(text, EchoOptions{false, ignoreQuotes}, out);
                ASSERT_EQ(out.units, c.expected)
                    << "unit " << std::hex << int{unit} << std::dec << " in " << c.source.size()
                    << " units, -q " << ignoreQuotes;
            }
        }
    }
}

// The renderer's rule one unit at a time, as a state machine, with the escapes stated by hand above
// rather than taken from the renderer's table: the runs it hands out at once must add up to
// exactly this.
std::u16string RenderEachUnit(const std::u16string& text, bool ignoreQuotes) {
    std::u16string out;
    bool escapePending = false;
    for (const char16_t unit : text) {
        if (escapePending) {
            escapePending = false;
            out += AfterBackslash(unit);
        } else if (unit == u'\\') {
            escapePending = true;
        } else if (unit != u'"' || !ignoreQuotes) {
            out.push_back(unit);
        }
    }
    return out;
}

TEST(RenderMessage, RunsAddUpToTheRuleUnitByUnit) {
    const std::u16string alphabet = u"\\\\\"\"abnrstqx \t\n\u00e9\xD83D\xDE00";
    std::mt19937 random(1214);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 120);
    for (int round = 0; round < 5000; ++round) {
        std::u16string source(length(random), u'x');
        for (char16_t& unit : source) {
            unit = alphabet[pick(random)];
        }
        const WideText text(source.c_str());
        for (const bool ignoreQuotes : {false, true}) {
            CaptureSink out;
            RenderMessage(text, EchoOptions{false, ignoreQuotes}, out);
            ASSERT_EQ(out.units, RenderEachUnit(source, ignoreQuotes)) << round;
        }
    }
}

}  // namespace
