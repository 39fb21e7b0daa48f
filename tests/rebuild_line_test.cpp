#include "platform/posix/rebuild_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/argv_pointers.h"
#include "support/row_name.h"
#include "support/windows_split.h"

namespace {

std::u16string Rebuild(const std::vector<std::u16string>& arguments) {
    const std::vector<const char16_t*> argv = PointersTo(arguments);
    return RebuildCommandLine(static_cast<std::int32_t>(argv.size()), argv.data());
}

struct QuoteCase {
    const char* name;
    std::u16string argument;
    std::u16string quoted;
};

void PrintTo(const QuoteCase& c, std::ostream* os) {
    *os << c.name;
}

class QuoteTable : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTable, QuotesTheArgument) {
    std::u16string line;
    AppendQuotedArgument(line, GetParam().argument.c_str());
    EXPECT_EQ(line, GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteTable,
    testing::Values(
        QuoteCase{.name = "Plain", .argument = u"hello", .quoted = u"hello"},
        QuoteCase{.name = "Empty", .argument = u"", .quoted = u"\"\""},
        QuoteCase{.name = "Blank", .argument = u"a  b", .quoted = u"\"a  b\""},
        QuoteCase{.name = "Tab", .argument = u"a\tb", .quoted = u"\"a\tb\""},
        QuoteCase{.name = "OtherWhiteSpaceIsPlain", .argument = u"a\nb\x0B", .quoted = u"a\nb\x0B"},
        QuoteCase{.name = "Quote", .argument = u"a\"b", .quoted = u"a\\\"b"},
        QuoteCase{.name = "BackslashesBeforeAQuote",
                  .argument = u"a\\\\\"b",
                  .quoted = u"a\\\\\\\\\\\"b"},
        QuoteCase{.name = "BackslashesElsewhere", .argument = u"a\\\\b\\", .quoted = u"a\\\\b\\"},
        QuoteCase{.name = "TrailingBackslashesInsideQuotes",
                  .argument = u"a b\\\\",
                  .quoted = u"\"a b\\\\\\\\\""},
        QuoteCase{.name = "EscapesAsTyped", .argument = u"say\\thi", .quoted = u"say\\thi"}),
    RowName<QuoteCase>);

struct RebuildCase {
    const char* name;
    std::vector<std::u16string> argv;
    std::u16string line;
};

void PrintTo(const RebuildCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuildTable : public testing::TestWithParam<RebuildCase> {};

TEST_P(RebuildTable, SpellsTheLine) {
    EXPECT_EQ(Rebuild(GetParam().argv), GetParam().line);
}

// The arguments are joined by one blank, each quoted as above. The program name is read back by a
// rule of its own: up to the closing quote, or unquoted up to the first blank or tab, with no
// escapes. So it is spelled by that rule, backslashes as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildTable,
    testing::Values(
        RebuildCase{.name = "JoinedByOneBlank",
                    .argv = {u"tessalo", u"-q", u"a  b", u""},
                    .line = u"tessalo -q \"a  b\" \"\""},
        RebuildCase{.name = "NoArgumentsNoLine", .argv = {}, .line = u""},
        RebuildCase{.name = "NameWithABlankQuoted",
                    .argv = {u"/opt/my tools/tessalo", u"hi"},
                    .line = u"\"/opt/my tools/tessalo\" hi"},
        RebuildCase{.name = "NameEndingInABackslashQuotedAsItIs",
                    .argv = {u"my tools\\", u"hi"},
                    .line = u"\"my tools\\\" hi"},
        RebuildCase{.name = "NameWithATabAndTwoBackslashesAtItsEnd",
                    .argv = {u"x\t\\\\"},
                    .line = u"\"x\t\\\\\""},
        // The same trailing backslash that the name keeps as it is, an argument doubles.
        RebuildCase{.name = "PlainNameKeepsItsBackslashes",
                    .argv = {u"C:\\t.exe\\", u"a b\\"},
                    .line = u"C:\\t.exe\\ \"a b\\\\\""},
        RebuildCase{.name = "EmptyNameQuoted", .argv = {u"", u"hi"}, .line = u"\"\" hi"},
        // No rule spells a name with a double quote: it is quoted as an argument would be.
        RebuildCase{.name = "NameWithADoubleQuoteQuotedAsAnArgument",
                    .argv = {u"te\"st", u"hi"},
                    .line = u"te\\\"st hi"}),
    RowName<RebuildCase>);

struct SplitCase {
    const char* name;
    std::u16string line;
    std::vector<std::u16string> argv;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsSplitTable : public testing::TestWithParam<SplitCase> {};

// The test's own splitter, which the round trip below relies on, against the examples that
// Microsoft documents for its runtime's start-up.
TEST_P(WindowsSplitTable, SplitsTheDocumentedExample) {
    EXPECT_EQ(SplitWindowsCommandLine(GetParam().line), GetParam().argv);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsSplitTable,
                         testing::Values(SplitCase{.name = "QuotedArgument",
                                                   .line = u"p \"abc\" d e",
                                                   .argv = {u"p", u"abc", u"d", u"e"}},
                                         SplitCase{.name = "BackslashesNotBeforeAQuoteStay",
                                                   .line = u"p a\\\\\\b d\"e f\"g h",
                                                   .argv = {u"p", u"a\\\\\\b", u"de fg", u"h"}},
                                         SplitCase{.name = "OddBackslashesEscapeTheQuote",
                                                   .line = u"p a\\\\\\\"b c d",
                                                   .argv = {u"p", u"a\\\"b", u"c", u"d"}},
                                         SplitCase{.name = "EvenBackslashesHalveAndTheQuoteOpens",
                                                   .line = u"p a\\\\\\\\\"b c\" d e",
                                                   .argv = {u"p", u"a\\\\b c", u"d", u"e"}},
                                         SplitCase{.name = "QuotedNameTabAndEmptyArgument",
                                                   .line = u"\"C:\\a b\\p.exe\"\t x \"\"",
                                                   .argv = {u"C:\\a b\\p.exe", u"x", u""}}),
                         RowName<SplitCase>);

TEST(RebuildCommandLine, SplitsBackIntoTheSameVector) {
    // Units chosen to hit every rule: separators, quotes, backslashes, and ordinary text.
    const std::u16string alphabet = u"  \t\"\"\\\\\\ab-+nq\u00e9\xD800";
    std::mt19937 random(1213);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> count(1, 6);
    std::uniform_int_distribution<int> length(0, 8);
    for (int round = 0; round < 20000; ++round) {
        // Any name without a double quote, which no rule can spell, backslashes at its end too.
        std::u16string name;
        for (int k = length(random); k > 0; --k) {
            const char16_t unit = alphabet[pick(random)];
            name.push_back(unit == u'"' ? u'\\' : unit);
        }
        std::vector<std::u16string> argv = {name};
        const int n = count(random);
        for (int i = 1; i < n; ++i) {
            std::u16string argument;
            for (int k = length(random); k > 0; --k) {
                argument.push_back(alphabet[pick(random)]);
            }
            argv.push_back(argument);
        }
        const std::u16string line = Rebuild(argv);
        ASSERT_EQ(SplitWindowsCommandLine(line), argv) << std::string(line.begin(), line.end());
    }
}

}  // namespace
