// Runs the built program with exact argument bytes and checks the bytes it writes and its status;
// under limits on its memory, limits_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "run_tessalo.h"
#include "support/row_name.h"
#include "support/utf8_strings.h"

namespace {

const std::string kUsage =
    "Tessalo - from example.org/tessalo 1.0 (build November 2011)\n"
    "A console application which displays a message to standard out.\n"
    "Unlike \"echo\" it does not automatically add a newline.\n"
    "\n"
    " Tessalo [+n|-n] [-q] message\n"
    "\n"
    "Where:\n"
    " -n  echoes the message without a newline. This is the default.\n"
    " +n  echoes the message with a newline at the end.\n"
    " -q  ignores any double quotes.\n"
    "\n"
    "The following character substitutions are performed before echoing the message:\n"
    "\n"
    " \\a - Alert; buzzer beep on most PCs\n"
    " \\b - Backspace\n"
    " \\n - Newline\n"
    " \\r - Carriage return\n"
    " \\s - Space\n"
    " \\t - Tab\n"
    " \\\" - Double quote\n"
    " \\\\ - Single back-slash\n";

struct ProcessCase {
    const char* name;
    std::vector<std::string> argv;
    std::string out;
};

void PrintTo(const ProcessCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessTable : public testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessTable, WritesExactlyTheseBytes) {
    const RunResult result = RunTessalo(GetParam().argv);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessTable,
    testing::Values(
        ProcessCase{"Usage", {"tessalo"}, kUsage},
        ProcessCase{"Plain", {"tessalo", "hello", "world"}, "hello world"},
        ProcessCase{"Typical", {"tessalo", "+n", "say\\thi"}, "say\thiCR\n"},
        ProcessCase{"LastNewlineOptionWins", {"tessalo", "+n", "hi", "-n"}, "hi -n"},
        ProcessCase{"BlanksKeepTheirQuotes", {"tessalo", "a  b"}, "\"a  b\""},
        ProcessCase{"QuotesDroppedUnderQ", {"tessalo", "-q", "a  b"}, "a  b"},
        ProcessCase{"EmbeddedQuote", {"tessalo", "say \"hi\""}, "\"say \"hi\"\""},
        ProcessCase{"EmbeddedQuoteUnderQ", {"tessalo", "-q", "say \"hi\""}, "say \"hi\""},
        ProcessCase{"EveryEscape", {"tessalo", "\\a\\b\\n\\r\\s\\t\\\\"}, "\a\b\n\r \t\\"},
        ProcessCase{"UnknownEscapeKept", {"tessalo", "C:\\x\\y"}, "C:\\x\\y"},
        ProcessCase{"EmptyArgument", {"tessalo", ""}, "\"\""},
        ProcessCase{"OnlyPlusN", {"tessalo", "+n"}, "CR\n"},
        ProcessCase{"NonAscii",
                    {"tessalo", "gr\xC3\xBC\xC3\x9F", "\xF0\x9F\x98\x80"},
                    "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
        ProcessCase{"InvalidUtf8Survives",
                    {"tessalo", "\xFF\xC0\xAF\xED\xA0\x80\x80"},
                    "\xFF\xC0\xAF\xED\xA0\x80\x80"},
        ProcessCase{"BrokenSequenceBeforeAnEscape", {"tessalo", "\xE2\\t"}, "\xE2\t"},
        ProcessCase{"NameWithABlank", {"/opt/my tools/tessalo", "hi"}, "hi"},
        ProcessCase{"NameWithAQuoteIsEchoed", {"te\"st", "hi"}, "te\"st hi"},
        // A name with a blank or a tab is read back up to its closing quote, with no escapes.
        ProcessCase{"NameWithABlankEndingInABackslash", {"my tools\\", "-q", "+n", "hi"}, "hiCR\n"},
        ProcessCase{"NameWithABlankAndABackslash", {"a b\\", "hi"}, "hi"},
        ProcessCase{"NameWithATabAndTwoBackslashes", {"x\t\\\\", "hi"}, "hi"},
        ProcessCase{"EmptyName", {"", "hi"}, "hi"},
        ProcessCase{"Wildcards", {"tessalo", "*.txt", "?"}, "*.txt ?"}),
    RowName<ProcessCase>);

// A character whose UTF-8 would run past the end of the 64 KiB output buffer, at every byte
// offset: every byte arrives, and no write is larger than the buffer it comes from.
TEST(Process, MultibyteCharactersAtTheEndOfTheOutputBuffer) {
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        for (std::size_t lead = 1; lead <= 4; ++lead) {
            std::string message(64 * 1024 - lead, 'x');
            for (int i = 0; i < 8; ++i) {
                message += character;
            }
            const RunResult result = RunTessalo({"tessalo", message}, {.out = RunStdout::Packets});
            EXPECT_TRUE(result.out == message)
                << character.size() << "-byte character, " << lead << " bytes before the end";
            EXPECT_LE(*std::max_element(result.reads.begin(), result.reads.end()), 64u * 1024);
            EXPECT_EQ(result.status, 0);
        }
    }
}

// A packet socket refuses, with EMSGSIZE, any packet larger than its send buffer (8 KiB asked for
// here, which Linux doubles; it then takes at most 16,352 bytes a packet): far less than the
// program's 64 KiB block. The message must still arrive whole, and no packet may end inside a
// character, since a reader of packets may take each as text of its own.
TEST(Process, PacketSocketsWithASmallSendBuffer) {
    // Characters of 1 to 4 bytes in no order, so that the cuts between packets fall inside some.
    const char* const characters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::mt19937 random(15);
    std::string message;
    while (message.size() < 100000) {
        message += characters[random() % 4];
    }
    for (const RunStdout socket : {RunStdout::Packets, RunStdout::Datagrams}) {
        const RunResult result =
            RunTessalo({"tessalo", message}, {.out = socket, .sendBuffer = 8 * 1024});
        const char* kind = socket == RunStdout::Packets ? "SOCK_SEQPACKET" : "SOCK_DGRAM";
        EXPECT_EQ(result.err, "") << kind;
        EXPECT_EQ(result.status, 0) << kind;
        EXPECT_EQ(result.out.size(), message.size()) << kind;
        EXPECT_TRUE(result.out == message) << kind;
        std::size_t at = 0;
        for (const std::size_t size : result.reads) {
            const std::u16string units = DecodeString(result.out.substr(at, size));
            EXPECT_TRUE(std::none_of(units.begin(), units.end(), IsEscapedByte))
                << kind << ": a character cut at " << at + size;
            at += size;
        }
    }
}

// What a system may hand the program: a small stack, a non-blocking output.
TEST(Process, RunsOnASmallStack) {
    const RunResult result = RunTessalo({"tessalo", "hi"}, {.stack = 64u << 10});
    EXPECT_EQ(result.out, "hi");
    EXPECT_EQ(result.status, 0);
}

// A full non-blocking output refuses a write at once (EAGAIN): the program must wait for room, not
// ask again and again. Nothing is read until the pipe is full and the program has been seen asleep
// or has asked too often (see WatchFullPipe), so the wait itself is what is looked at.
TEST(Process, WaitsForANonBlockingOutput) {
    // Far more than a pipe holds, so that the program meets it full.
    std::vector<std::string> argv = {"tessalo"};
    std::string expected;
    for (char c = 'a'; c < 'a' + 8; ++c) {
        argv.push_back(std::string(120 * 1024, c));
        expected += (expected.empty() ? "" : " ") + argv.back();
    }
    const RunResult result = RunTessalo(argv, {.nonBlockingOut = true, .readOnceFull = true});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.size(), expected.size());
    EXPECT_TRUE(result.out == expected);
    EXPECT_EQ(result.status, 0);
    if (result.whileFull == WhileFull::Unknown) {
        GTEST_SKIP()
            << "the bytes are checked, but this system keeps no count of a process's write "
               "calls (/proc/PID/io) to tell a wait from a busy loop";
    }
    EXPECT_TRUE(result.whileFull == WhileFull::Waited)
        << (result.whileFull == WhileFull::Ended
                ? "it ended before its output was read"
                : "it asked " + std::to_string(result.writesOnceFull) +
                      " times while its output stayed full, never asleep: a busy loop");
}

TEST(Process, EmptyArgumentVectorPrintsTheUsageText) {
    const RunResult result = RunTessalo({});
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.status, 0);
}

// This process's environment without LD_PRELOAD. A library preloaded into a dynamically linked
// program (faketime's, for one) may open a file before main, and takes the lowest free
// descriptor: a closed standard output would be open again when the program starts.
std::vector<std::string> EnvironmentWithoutPreloads() {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "LD_PRELOAD=", 11) != 0) {
            environment.emplace_back(*variable);
        }
    }
    return environment;
}

TEST(Process, FailedWritesExitWithOne) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"tessalo", "hi"}, std::vector<std::string>{"tessalo"}}) {
        const RunResult full = RunTessalo(argv, {.out = RunStdout::DevFull});
        EXPECT_EQ(full.err, "tessalo: write error: No space left on device\n");
        EXPECT_EQ(full.status, 1);
        const RunResult closed = RunTessalo(
            argv, {.out = RunStdout::Closed, .environment = EnvironmentWithoutPreloads()});
        EXPECT_EQ(closed.err, "tessalo: write error: Bad file descriptor\n");
        EXPECT_EQ(closed.status, 1);
    }
}

TEST(Process, OneArgumentOf120KiB) {
    std::string big(120 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 97) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    const RunResult result = RunTessalo({"tessalo", "+n", big});
    EXPECT_TRUE(result.out == big + "CR\n") << "got " << result.out.size() << " bytes";
    EXPECT_EQ(result.status, 0);
}

TEST(Process, OneHundredThousandArguments) {
    std::vector<std::string> argv = {"tessalo", "-q"};
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        argv.push_back(std::to_string(i % 10));
        expected += (i == 0 ? "" : " ") + argv.back();
    }
    const RunResult result = RunTessalo(argv);
    EXPECT_EQ(result.out.size(), expected.size());
    EXPECT_TRUE(result.out == expected);
    EXPECT_EQ(result.status, 0);
}

}  // namespace
