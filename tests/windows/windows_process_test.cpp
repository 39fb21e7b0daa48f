// Runs tessalo.exe with exact raw command lines, split by the runtime's own start-up, and checks
// the bytes it writes (text mode: a line feed goes out as CR LF) and its exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/row_name.h"
#include "support/usage_crlf.h"
#include "windows/known_reasons.h"
#include "windows/run_raw_line.h"

namespace {

const std::wstring& Tessalo() {
    static const std::wstring path = BesideThisProgram(L"..\\tessalo.exe");
    return path;
}

struct RawCase {
    const char* name;
    std::wstring rawLine;
    std::string out;
};

void PrintTo(const RawCase& c, std::ostream* os) {
    *os << c.name;
}

class RawLineTable : public testing::TestWithParam<RawCase> {};

TEST_P(RawLineTable, WritesExactlyTheseBytes) {
    const RawRun run = RunRawLine(Tessalo(), GetParam().rawLine);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawLineTable,
    testing::Values(RawCase{"Typical", L"tessalo +n say\\thi", "say\thiCR\r\n"},
                    RawCase{"TabBehindTheName", L"tessalo\thi", "\thi"},
                    RawCase{"ThreeBlanks", L"tessalo   hi", " hi"},
                    RawCase{"QuotedPathWithABlank", L"\"C:\\dir x\\tessalo.exe\" hi", "hi"},
                    RawCase{"TwoLeadingQuotes", L"\"\"tessalo hi", "tessalo hi"},
                    RawCase{"NameTheVectorDoesNotSpell", L"ab\"c d\"e hi", "ab\"c d\"e hi"},
                    RawCase{"QuotedOption", L"tessalo \"-q\" x", "-q x"},
                    RawCase{"OptionsBehindTheMessage", L"tessalo hi +n -q \"x\"",
                            "hi +n -q xCR\r\n"},
                    RawCase{"EmptyArgument", L"tessalo \"\"", "\"\""},
                    RawCase{"LoneSurrogate", L"tessalo a\xD800z", "a\xEF\xBF\xBDz"},
                    RawCase{"NonAscii", L"tessalo gr\x00FC\x00DF \xD83D\xDE00",
                            "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
                    RawCase{"EscapedLineFeedInTextMode", L"tessalo a\\nb", "a\r\nb"},
                    RawCase{"Wildcards", L"tessalo *.txt ?", "*.txt ?"},
                    RawCase{"QuotesDroppedUnderQ", L"tessalo -q \"a  b\"", "a  b"}),
    RowName<RawCase>);

TEST(WindowsProcess, UsageTextInTextMode) {
    const RawRun run = RunRawLine(Tessalo(), L"tessalo");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out, UsageWithCrLf());
}

// The message is cut from the raw line, but the options are read from the arguments: a wildcard
// that matches a file named as an option would become that option if the start-up expanded it.
TEST(WindowsProcess, WildcardsStayEvenWhenFilesMatch) {
    for (const wchar_t* name : {L"tessalo-wildcard.txt", L"-q"}) {
        const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    const RawRun run = RunRawLine(Tessalo(), L"tessalo tessalo-wild*.txt");
    const RawRun option = RunRawLine(Tessalo(), L"tessalo ?q \"a  b\"");
    DeleteFileW(L"tessalo-wildcard.txt");
    DeleteFileW(L"-q");
    EXPECT_EQ(run.out, "tessalo-wild*.txt");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(option.out, "?q \"a  b\"");
    EXPECT_EQ(option.exitCode, 0u);
}

TEST(WindowsProcess, LongestCommandLine) {
    std::wstring message(32000, L'x');
    for (std::size_t i = 0; i < message.size(); i += 101) {
        message[i] = L'\x00E9';
    }
    std::string expected;
    for (const wchar_t c : message) {
        expected += c == L'x' ? "x" : "\xC3\xA9";
    }
    const RawRun run = RunRawLine(Tessalo(), L"tessalo " + message);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes";
}

// Characters above U+FFFF are tested through a pipe, not on a console: Wine's console draws each as
// two U+FFFD even when it gets the whole pair in one call. The pairs come just after the first
// block of almost 32 KiB has been written; how the blocks are cut is
// tested against a recorder in the byte sink's unit tests.
TEST(WindowsProcess, PairsArriveWholeThroughAPipe) {
    std::wstring message;
    std::string expected;
    for (int i = 0; i < 32766 / 3; ++i) {
        message += L'\x4E2D';
        expected += "\xE4\xB8\xAD";
    }
    message += L"\xD83D\xDE00 \xD800\xDC00\xDBFF\xDFFF";
    expected += "\xF0\x9F\x98\x80 \xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    const RawRun run = RunRawLine(Tessalo(), L"tessalo " + message);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes";
}

// A pipe in no-wait mode takes nothing while it is full, and says so with a successful write of
// 0 bytes: the program must wait for the reader rather than call that a failure. Nothing is read
// until the pipe is full. Windows takes what fits of a write; Wine takes a write whole or not at
// all, so under Wine a block larger than the pipe's 4,096 bytes is never taken, and the program
// must offer less.
TEST(WindowsProcess, WaitsForAFullNoWaitPipe) {
    const std::wstring message(32000, L'\x4E2D');
    std::string expected;
    for (std::size_t i = 0; i < message.size(); ++i) {
        expected += "\xE4\xB8\xAD";
    }
    const RawRun run =
        RunRawLine(Tessalo(), L"tessalo " + message, RawStdout::NoWaitPipeReadOnceFull);
    EXPECT_GT(run.pipeSize, 0u);
    EXPECT_EQ(run.heldUnread, run.pipeSize) << "the program ended before it filled the pipe";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out.size(), expected.size());
    EXPECT_TRUE(run.out == expected);
}

TEST(WindowsProcess, ExhaustedMemoryIsReportedNotAnAbort) {
    const RawRun run = RunRawLine(BesideThisProgram(L"exhaust_memory.exe"), L"exhaust_memory");
    EXPECT_EQ(run.out, "released\n");
    EXPECT_EQ(run.err, "tessalo: memory exhausted\r\n");
    EXPECT_EQ(run.exitCode, 1u);
}

TEST(WindowsProcess, FailedWriteIsReported) {
    const RawRun run = RunRawLine(Tessalo(), L"tessalo hi", RawStdout::ClosedPipe);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.err.rfind("tessalo: write error: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - 2), "\r\n");
}

// A console that refuses the write: the reason is the console's own error, which Wine 8 gives as
// an invalid handle for each of these handles, never the write fault of a write that took nothing.
// The handles are made in a console that no window shows, by a program started in it
// (on_unwritable_console.cpp).
struct UnwritableConsoleCase {
    const char* name;
    const wchar_t* rawLine;  // on_unwritable_console's, naming the handle
};

void PrintTo(const UnwritableConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

class UnwritableConsole : public testing::TestWithParam<UnwritableConsoleCase> {};

TEST_P(UnwritableConsole, ReportsTheConsolesError) {
    const RawRun run = RunRawLine(BesideThisProgram(L"on_unwritable_console.exe"),
                                  GetParam().rawLine, RawStdout::Pipe, RawConsole::HiddenOfItsOwn);
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    if (ReasonsInTheSpokenLanguage(ERROR_INVALID_HANDLE).empty()) {
        GTEST_SKIP() << "no wording of an invalid handle written down for this system's language";
    }
    EXPECT_TRUE(IsReportOf(ERROR_INVALID_HANDLE, run.err)) << "tessalo.exe wrote: " << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Handles, UnwritableConsole,
    testing::Values(
        UnwritableConsoleCase{"ConsoleInput", L"on_unwritable_console input"},
        UnwritableConsoleCase{"ReadOnlyConsoleOutput", L"on_unwritable_console read-only-output"},
        UnwritableConsoleCase{"ReadOnlyScreenBuffer", L"on_unwritable_console read-only-buffer"}),
    RowName<UnwritableConsoleCase>);

}  // namespace
