// The Windows run through the recorders linked in place of the write calls: neither a null
// standard output nor a null standard error is a console, so both go to the byte recorder. The
// copies of the raw line and the arguments come from the test's allocation functions, whose guard
// bytes end the program if the run stores past one of them.
#include "platform/windows/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "echo/usage.h"
#include "platform/windows/report.h"
#include "support/allocation_probe.h"
#include "windows/call_recorder.h"

namespace {

using ByteRecorder = CallRecorder<char>;

int RunWith(const wchar_t* rawLine, const std::vector<const wchar_t*>& argv) {
    return RunWindows(rawLine, static_cast<int>(argv.size()), argv.data(), nullptr, nullptr);
}

std::string UsageLine() {
    std::string line;
    for (const char* c = UsageText; *c != '\0'; ++c) {
        line += *c == '\n' ? "\r\n" : std::string(1, *c);
    }
    return line + "\r\n";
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
    ByteRecorder::Shared() = ByteRecorder{};
    EXPECT_EQ(RunWith(GetParam().rawLine, GetParam().argv), 0);
    ASSERT_EQ(ByteRecorder::Shared().calls.size(), 1u);
    EXPECT_EQ(ByteRecorder::Shared().calls[0], GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunWindowsTable,
                         testing::Values(RunCase{"Message",
                                                 L"tessalo +n \"a  b\" c\xE9",
                                                 {L"tessalo", L"+n", L"a  b", L"c\xE9"},
                                                 "\"a  b\" c\xC3\xA9"
                                                 "CR\r\n"},
                                         RunCase{"ManyArguments",
                                                 L"t a b c d e f g",
                                                 {L"t", L"a", L"b", L"c", L"d", L"e", L"f", L"g"},
                                                 "a b c d e f g"},
                                         RunCase{"Usage", L"tessalo", {L"tessalo"}, UsageLine()}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return info.param.name;
                         });

TEST(RunWindows, ExhaustedMemoryWritesNothingButTheReport) {
    const std::vector<const wchar_t*> argv = {L"tessalo", L"-q", L"+n", L"some message"};
    // Every allocation of a run in turn is made to fail.
    for (long failAfter = 0;; ++failAfter) {
        ByteRecorder::Shared() = ByteRecorder{};
        int status = 0;
        long allocations = 0;
        {
            ProbeScope probe(failAfter);
            status = RunWith(L"tessalo -q +n some message", argv);
            allocations = Probe().allocations;
            EXPECT_EQ(Probe().allocations, Probe().releases);
        }
        ASSERT_EQ(ByteRecorder::Shared().calls.size(), 1u);
        if (status == 0) {
            EXPECT_EQ(allocations, failAfter) << "a run with no failure ends the loop";
            EXPECT_EQ(ByteRecorder::Shared().calls[0], "some messageCR\r\n");
            break;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ByteRecorder::Shared().calls[0], "tessalo: memory exhausted\r\n");
    }
}

// The message and the usage text alike: the reason is the system's, as DescribeError gives it.
TEST(RunWindows, AFailedWriteIsReported) {
    wchar_t reason[kReasonUnits];
    DescribeError(ERROR_BROKEN_PIPE, reason);
    std::string utf8(4 * kReasonUnits, '\0');
    utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(
        CP_UTF8, 0, reason, -1, utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
    utf8.pop_back();  // its NUL
    for (const RunCase& c : {RunCase{"Message", L"tessalo hi", {L"tessalo", L"hi"}, ""},
                             RunCase{"Usage", L"tessalo", {L"tessalo"}, ""}}) {
        ByteRecorder::Shared() = ByteRecorder{};
        ByteRecorder::Shared().failOnCall = 0;
        EXPECT_EQ(RunWith(c.rawLine, c.argv), 1) << c.name;
        ASSERT_EQ(ByteRecorder::Shared().calls.size(), 2u) << c.name;
        EXPECT_EQ(ByteRecorder::Shared().calls[1], "tessalo: write error: " + utf8 + "\r\n");
    }
}

}  // namespace
