// The Windows run through the recorders linked in place of the write calls: neither a null
// standard output nor a null standard error is a console, so both go to the byte recorder. The
// copies of the raw line and the arguments come from the test's allocation functions, whose guard
// bytes end the program if the run stores past one of them.
#include "platform/windows/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/report.h"
#include "support/allocation_probe.h"
#include "support/row_name.h"
#include "support/usage_crlf.h"
#include "windows/call_recorder.h"
#include "windows/known_reasons.h"

namespace {

using ByteRecording = CallRecording<char>;

int RunWith(const wchar_t* rawLine, const std::vector<const wchar_t*>& argv) {
    return RunWindows(rawLine, static_cast<int>(argv.size()), argv.data(), nullptr, nullptr);
}

struct RunCase {
    const char* name;
    const wchar_t* rawLine;
    std::vector<const wchar_t*> argv;
    std::string out;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class RunWindowsTable : public testing::TestWithParam<RunCase> {};

TEST_P(RunWindowsTable, WritesTheOutputInOneCall) {
    const ByteRecording recording;
    EXPECT_EQ(RunWith(GetParam().rawLine, GetParam().argv), 0);
    ASSERT_EQ(recording->calls.size(), 1u);
    EXPECT_EQ(recording->calls[0], GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunWindowsTable,
                         testing::Values(RunCase{.name = "Message",
                                                 .rawLine = L"tessalo +n \"a  b\" c\xE9",
                                                 .argv = {L"tessalo", L"+n", L"a  b", L"c\xE9"},
                                                 .out = "\"a  b\" c\xC3\xA9"
                                                        "CR\r\n"},
                                         RunCase{.name = "ManyArguments",
                                                 .rawLine = L"t a b c d e f g",
                                                 .argv = {L"t", L"a", L"b", L"c", L"d", L"e", L"f",
                                                          L"g"},
                                                 .out = "a b c d e f g"},
                                         RunCase{.name = "Usage",
                                                 .rawLine = L"tessalo",
                                                 .argv = {L"tessalo"},
                                                 .out = UsageWithCrLf()}),
                         RowName<RunCase>);

// Far more allocations than a run of one short message makes: a run still failing after this many
// keeps allocating, and fails the test instead of hanging it.
constexpr long kMostAllocations = 100;

TEST(RunWindows, ExhaustedMemoryWritesNothingButTheReport) {
    const std::vector<const wchar_t*> argv = {L"tessalo", L"-q", L"+n", L"some message"};
    // Every allocation of a run in turn is made to fail, until a run makes no more than that.
    bool ranWhole = false;
    for (long failAfter = 0; failAfter <= kMostAllocations && !ranWhole; ++failAfter) {
        const ByteRecording recording;
        int status = 0;
        long allocations = 0;
        {
            ProbeScope probe(failAfter);
            status = RunWith(L"tessalo -q +n some message", argv);
            allocations = Probe().allocations;
            EXPECT_EQ(Probe().allocations, Probe().releases) << "failing allocation " << failAfter;
        }
        ASSERT_EQ(recording->calls.size(), 1u) << "failing allocation " << failAfter;
        ranWhole = status == 0;
        if (ranWhole) {
            EXPECT_EQ(allocations, failAfter) << "a run with no failure ends the loop";
            EXPECT_EQ(recording->calls[0], "some messageCR\r\n");
        } else {
            EXPECT_EQ(status, 1) << "failing allocation " << failAfter;
            EXPECT_EQ(recording->calls[0], "tessalo: memory exhausted\r\n")
                << "failing allocation " << failAfter;
        }
    }
    EXPECT_TRUE(ranWhole) << "the run still failed with allocation " << kMostAllocations
                          << " made to fail";
}

// The message and the usage text alike: the line names the recorder's error, a broken pipe, as the
// system words it in the language it speaks.
struct FailedWriteCase {
    const wchar_t* rawLine;
    std::vector<const wchar_t*> argv;
};

TEST(RunWindows, AFailedWriteIsReported) {
    if (ReasonsInTheSpokenLanguage(ERROR_BROKEN_PIPE).empty()) {
        GTEST_SKIP() << "no wording of a broken pipe written down for this system's language";
    }
    for (const FailedWriteCase& c : {FailedWriteCase{L"tessalo hi", {L"tessalo", L"hi"}},
                                     FailedWriteCase{L"tessalo", {L"tessalo"}}}) {
        const ByteRecording recording;
        recording->failOnCall = 0;
        EXPECT_EQ(RunWith(c.rawLine, c.argv), 1)
            << "raw line " << testing::PrintToString(c.rawLine);
        ASSERT_EQ(recording->calls.size(), 2u);
        EXPECT_TRUE(IsReportOf(ERROR_BROKEN_PIPE, recording->calls[1]))
            << "the run wrote: " << recording->calls[1];
    }
}

}  // namespace
