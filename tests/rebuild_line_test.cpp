#include "platform/posix/rebuild_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/argv_pointers.h"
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
    testing::Values(QuoteCase{"Plain", u"hello", u"hello"}, QuoteCase{"Empty", u"", u"\"\""},
                    QuoteCase{"Blank", u"a  b", u"\"a  b\""},
                    QuoteCase{"Tab", u"a\tb", u"\"a\tb\""},
                    QuoteCase{"OtherWhiteSpaceIsPlain", u"a\nb\x0B", u"a\nb\x0B"},
                    QuoteCase{"Quote", u"a\"b", u"a\\\"b"},
                    QuoteCase{"BackslashesBeforeAQuote", u"a\\\\\"b", u"a\\\\\\\\\\\"b"},
                    QuoteCase{"BackslashesElsewhere", u"a\\\\b\\", u"a\\\\b\\"},
                    QuoteCase{"TrailingBackslashesInsideQuotes", u"a b\\\\", u"\"a b\\\\\\\\\""},
                    QuoteCase{"EscapesAsTyped", u"say\\thi", u"say\\thi"}),
    [](const testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

TEST(RebuildCommandLine, JoinsByOneBlank) {
    EXPECT_EQ(Rebuild({u"tessalo", u"-q", u"a  b", u""}), u"tessalo -q \"a  b\" \"\"");
    EXPECT_EQ(Rebuild({}), u"");
}

// The program name is read back by a rule of its own: up to the closing quote, or unquoted up to
// the first blank or tab, with no escapes. So it is spelled by that rule, backslashes as they are.
TEST(RebuildCommandLine, SpellsTheNameByTheProgramNameRule) {
    EXPECT_EQ(Rebuild({u"/opt/my tools/tessalo", u"hi"}), u"\"/opt/my tools/tessalo\" hi");
    EXPECT_EQ(Rebuild({u"my tools\\", u"hi"}), u"\"my tools\\\" hi");
    EXPECT_EQ(Rebuild({u"x\t\\\\"}), u"\"x\t\\\\\"");
    EXPECT_EQ(Rebuild({u"C:\\t.exe\\", u"a b\\"}), u"C:\\t.exe\\ \"a b\\\\\"");
    EXPECT_EQ(Rebuild({u"", u"hi"}), u"\"\" hi");
    // No rule spells a name with a double quote: it is quoted as an argument would be.
    EXPECT_EQ(Rebuild({u"te\"st", u"hi"}), u"te\\\"st hi");
}

TEST(WindowsSplit, FollowsTheDocumentedExamples) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(SplitWindowsCommandLine(u"p \"abc\" d e"), (V{u"p", u"abc", u"d", u"e"}));
    EXPECT_EQ(SplitWindowsCommandLine(u"p a\\\\\\b d\"e f\"g h"),
              (V{u"p", u"a\\\\\\b", u"de fg", u"h"}));
    EXPECT_EQ(SplitWindowsCommandLine(u"p a\\\\\\\"b c d"), (V{u"p", u"a\\\"b", u"c", u"d"}));
    EXPECT_EQ(SplitWindowsCommandLine(u"p a\\\\\\\\\"b c\" d e"),
              (V{u"p", u"a\\\\b c", u"d", u"e"}));
    EXPECT_EQ(SplitWindowsCommandLine(u"\"C:\\a b\\p.exe\"\t x \"\""),
              (V{u"C:\\a b\\p.exe", u"x", u""}));
}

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
