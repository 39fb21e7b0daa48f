/*
 * Runs EchoMain on raw command lines and checks its status and what it writes, either as 16-bit
 * units (a message) or narrow (the usage text). The raw line and the argument vector go in
 * separately, because the message is cut out of the line while the vector tells which options are
 * in force. The table, usage and release tests go through Echo, which gives each run a fresh sink;
 * the allocation failure test calls EchoMain itself, so that its sink is ready before allocations
 * start to fail.
 */
#include "echo/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/allocation_probe.h"
#include "support/argv_pointers.h"
#include "support/capture_sink.h"
#include "support/row_name.h"
#include "support/windows_split.h"

namespace {

struct EchoRun {
    int status;
    CaptureSink out;
};

EchoRun Echo(const std::u16string& rawLine, const std::vector<std::u16string>& arguments) {
    const std::vector<const char16_t*> argv = PointersTo(arguments);
    EchoRun run{};
    run.status =
        EchoMain(rawLine.c_str(), static_cast<std::int32_t>(argv.size()), argv.data(), run.out);
    return run;
}

struct EntryCase {
    const char* name;
    std::u16string rawLine;
    // The units written; under +n they end in the letters C and R and then a line feed.
    std::u16string expected;
    // The vector a Windows start-up splits from the line, unless a case needs another one.
    std::optional<std::vector<std::u16string>> argv = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would show the bytes of
// the struct.
void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

class EntryTable : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryTable, EchoesTheRestOfTheLine) {
    const EntryCase& c = GetParam();
    // The argument of value_or is evaluated in any case, so the line is split even where the case
    // brings its own vector.
    const EchoRun run = Echo(c.rawLine, c.argv.value_or(SplitWindowsCommandLine(c.rawLine)));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.units, c.expected);
    EXPECT_TRUE(run.out.narrow.empty());
}

// The name goes with up to two blanks behind it, so three blanks leave one. An option counts
// wherever an argument begins with it, but its text goes only from the front of what is left: in
// `T   -q "x"` the rest is ` -q "x"`, which begins with a blank, so just that blank goes and, with
// the quotes dropped, `-q x` comes out. Likewise `T "-q" x` keeps its -q, since a quote stands
// before it in the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryTable,
    testing::Values(
        EntryCase{"Typical", u"T +n say\\thi", u"say\thiCR\n"},
        EntryCase{"OneBlank", u"T hi", u"hi"}, EntryCase{"TwoBlanks", u"T  hi", u"hi"},
        EntryCase{"ThreeBlanksKeepOne", u"T   hi", u" hi"},
        EntryCase{"TabIsNoSeparator", u"T\thi", u"\thi"},
        EntryCase{"QuotedPath", u"\"D:\\dir x\\Tessalo.exe\" hi", u"hi"},
        EntryCase{"NameTheVectorDoesNotSpell", u"ab\"c d\"e hi", u"ab\"c d\"e hi"},
        EntryCase{"QuoteClosedInsideTheName", u"\"D:\\dir x\"\\Tessalo.exe hi",
                  u"D:\\dir x\"\\Tessalo.exe hi"},
        EntryCase{"TwoLeadingQuotes", u"\"\"Tessalo hi", u"Tessalo hi"},
        EntryCase{"EmptyName", u"  hi", u"hi", std::vector<std::u16string>{u"", u"hi"}},
        EntryCase{"QuotesDroppedUnderQ", u"T -q \"a b\"", u"a b"},
        EntryCase{"NewlineAtEnd", u"T +n hi", u"hiCR\n"},
        EntryCase{"LastNewlineOptionWinsMinus", u"T +n -n hi", u"hi"},
        EntryCase{"LastNewlineOptionWinsPlus", u"T -n +n hi", u"hiCR\n"},
        EntryCase{"OptionBehindTheMessage", u"T hi +n", u"hi +nCR\n"},
        EntryCase{"WordBeginningWithAnOption", u"T say -quietly \"x\"", u"say -quietly x"},
        EntryCase{"OnlyTheTwoUnitsGo", u"T -nfoo bar", u"foo bar"},
        EntryCase{"FirstMatchingWordOnly", u"T -n-q \"x\"", u"-q \"x\""},
        EntryCase{"OneBlankBehindAnOption", u"T -q  hi", u" hi"},
        EntryCase{"OptionNotAtTheFront", u"T   -q \"x\"", u"-q x"},
        EntryCase{"QuotedOptionStillCounts", u"T \"-q\" x", u"-q x"},
        EntryCase{"MinusNAlone", u"T -n", u""}, EntryCase{"PlusNAlone", u"T +n", u"CR\n"},
        EntryCase{"MinusQAlone", u"T -q", u""}, EntryCase{"RepeatedOption", u"T -q -q x", u"x"},
        EntryCase{"EmptyArgumentIsAMessage", u"T \"\"", u"\"\""},
        EntryCase{"EmptyArgumentIsNoOption", u"T +n \"\"", u"\"\"CR\n"},
        EntryCase{"LookAlikesAreText", u"T -N -Q --n - x", u"-N -Q --n - x"},
        EntryCase{"TabBehindAnOptionStays", u"T -q\t\"x\"", u"\tx"},
        EntryCase{"LoneSurrogateKept", u"T a\xD800z", u"a\xD800z"}),
    RowName<EntryCase>);

TEST(EchoMain, WithoutArgumentsWritesTheUsageTextNarrow) {
    for (const std::u16string line : {u"T", u"T   ", u"\"C:\\a b\\T.exe\""}) {
        const EchoRun run = Echo(line, SplitWindowsCommandLine(line));
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.units.empty());
        EXPECT_EQ(run.out.narrow, std::string(UsageText) + "\n");
    }
}

// The count is 0 and the data pointer of an empty vector may be null, so EchoMain has no program
// name to read here.
TEST(EchoMain, AnEmptyArgumentVectorGivesTheUsageText) {
    const EchoRun run = Echo(u"", {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.narrow, std::string(UsageText) + "\n");
}

TEST(EchoMain, ReleasesEveryBuffer) {
    for (const std::u16string line : {u"T", u"T -q +n -n a b c", u"T +n"}) {
        const std::vector<std::u16string> argv = SplitWindowsCommandLine(line);
        ProbeScope probe;
        // The result is dropped at once, so the sink's strings are released before the counts are
        // compared; a named result would still hold them.
        Echo(line, argv);
        EXPECT_GT(Probe().allocations, 0);
        EXPECT_EQ(Probe().allocations, Probe().releases);
    }
}

TEST(EchoMain, AllocationFailurePassesOutWithNothingWritten) {
    const std::u16string line = u"T -q +n hello";
    const std::vector<std::u16string> argv = SplitWindowsCommandLine(line);
    const std::vector<const char16_t*> pointers = PointersTo(argv);
    // The copy of the line, then the removals of the name, "-q" and "+n" with their blanks.
    for (long failAfter = 0; failAfter < 4; ++failAfter) {
        CaptureSink out;
        // Room made before the probe starts, so that the sink neither takes one of the failing
        // allocations nor enters the counts.
        out.units.reserve(64);
        ProbeScope probe(failAfter);
        EXPECT_THROW(EchoMain(line.c_str(), 4, pointers.data(), out), std::bad_alloc);
        EXPECT_TRUE(out.units.empty());
        EXPECT_EQ(Probe().allocations, Probe().releases);
    }
}

TEST(UsageText, HasTwentyOneLinesAndNoLineEnd) {
    const std::string text = UsageText;
    // The last line has no line feed, so 21 lines hold 20; EchoMain adds the final one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "Tessalo - from example.org/tessalo 1.0 (build November 2011)");
    EXPECT_NE(text.find("\n \\\" - Double quote\n \\\\ - Single back-slash"), std::string::npos);
    EXPECT_NE(text.find("\n -n  echoes the message without a newline. This is the default.\n"),
              std::string::npos);
}

}  // namespace
