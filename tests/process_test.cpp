// Runs the built program with exact argument bytes and checks the bytes it writes and its status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "support/run_process.h"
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

// The emulator that a cross build's tests run under, qemu-user's command line; empty natively.
const std::vector<std::string> kEmulator = TESSALO_EMULATOR;

// The program under test: as it is, or through the emulator.
RunResult RunTessalo(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    return RunEmulated(kEmulator, TESSALO_PATH, argv, options);
}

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
    [](const testing::TestParamInfo<ProcessCase>& info) { return info.param.name; });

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

#ifndef TESSALO_SANITIZED  // the sanitizers' shadow memory does not fit a small address space
// The least limit, in multiples of `step` up to 1 GiB, under which `runs` holds, found by
// bisection (a run that holds under a limit holds under any larger one); 0 if it does not hold
// even under 1 GiB.
template <typename Runs>
rlim_t SmallestLimit(rlim_t step, Runs runs) {
    rlim_t fails = 0;
    rlim_t passes = rlim_t{1} << 30;
    if (!runs(passes)) {
        return 0;
    }
    while (passes - fails > step) {
        const rlim_t middle = (fails + (passes - fails) / 2) / step * step;
        (runs(middle) ? passes : fails) = middle;
    }
    return passes;
}

// The smallest address space (RLIMIT_AS) in which `tessalo hello` runs correctly, to the page:
// what this build's loader, libraries and start-up take before any message. It depends on how the
// program is linked (a static binary needs far less than one loading libstdc++), so the tests
// below give their room above it rather than a fixed limit.
//
// Under qemu-user the limit bounds the emulated program's own address space (see RunEmulated).
// qemu frees the 32 MiB it holds beyond the program's data for its heap only once the program is
// loaded, so there the room above the baseline is 32 MiB larger.
//
// Measured, and the tests below run, with an empty environment: what malloc is told there
// (MALLOC_TOP_PAD_, GLIBC_TUNABLES) and what is preloaded (LD_PRELOAD) changes what a run needs.
RunOptions InAddressSpace(rlim_t limit) {
    return {.addressSpace = limit, .environment = std::vector<std::string>{}};
}

rlim_t Baseline() {
    static const rlim_t baseline =
        SmallestLimit(static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)), [](rlim_t limit) {
            const RunResult r = RunTessalo({"tessalo", "hello"}, InAddressSpace(limit));
            return r.out == "hello" && r.err.empty() && r.status == 0;
        });
    return baseline;
}

TEST(Process, ExhaustedMemoryIsReportedNotACrash) {
    // About 1 MB of arguments, which the program needs several copies of as 16-bit units: 2 MiB
    // above the baseline holds the arguments and lets it start, but not one such copy.
    if (!kEmulator.empty()) {
        // Under emulation the room is 32 MiB larger (see Baseline), and no argument vector that
        // Linux passes on (2 MiB under the usual 8 MiB stack limit, which qemu does not let an
        // emulated parent raise for its child) has copies that outgrow it. The report itself is
        // shown under emulation by the start-up's unit tests, whose allocator fails on request.
        GTEST_SKIP() << "qemu-user leaves 32 MiB more room than any argument vector fills";
    }
    const std::vector<std::string> argv(9, std::string(120 * 1024, 'm'));
    ASSERT_NE(Baseline(), 0u);
    const RunResult result = RunTessalo(argv, InAddressSpace(Baseline() + (2u << 20)));
    EXPECT_EQ(result.out.size(), 0u);
    EXPECT_EQ(result.err, "tessalo: memory exhausted\n");
    EXPECT_EQ(result.status, 1);
}

TEST(Process, LargeArgumentInASmallAddressSpace) {
    // 2 MiB above the baseline holds the few copies of a 120 KiB argument, but not the 4 MiB that
    // mapping the first of them on a 2 MiB huge page takes: an ordinary mapping must do. Under
    // emulation qemu's 32 MiB hold the huge page as well, and an argument large enough to outgrow
    // them would leave no room for its other copies: there the run shows only that a large
    // argument comes out whole in a bounded space.
    const std::string big(120 * 1024, 'b');
    ASSERT_NE(Baseline(), 0u);
    const RunResult result = RunTessalo({"tessalo", big}, InAddressSpace(Baseline() + (2u << 20)));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == big) << "got " << result.out.size() << " bytes";
    EXPECT_EQ(result.status, 0);
}

// Exhausted memory under any limit: wherever tessalo gets as far as main, a run either writes the
// whole message and exits with 0, or writes nothing, reports exhausted memory and exits with 1,
// whatever malloc is told by the environment. Each row runs in the build where its limits are
// hardest (doc/performance.md#the-process-tests-limits).
enum class Linked { StaticPie, DynamicLibc };
using enum Linked;
constexpr Linked kThisBuild = TESSALO_STATIC_PIE ? StaticPie : DynamicLibc;

enum class Limit { Data, AddressSpace };
using enum Limit;

// One start of a program under a limit: the arguments and environment it is given, and which
// limit it runs under.
struct Launch {
    Limit kind;
    std::vector<std::string> arguments;      // after the program name; a plain message
    std::vector<std::string> environment{};  // all of it: the runs start from an empty one

    std::vector<std::string> Argv() const {
        std::vector<std::string> argv = {"tessalo"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    // What the program writes: the arguments joined by blanks.
    std::string Message() const {
        std::string message;
        for (const std::string& argument : arguments) {
            message += (message.empty() ? "" : " ") + argument;
        }
        return message;
    }

    RunOptions Under(rlim_t limit) const {
        RunOptions options{.environment = environment};
        (kind == Data ? options.data : options.addressSpace) = limit;
        return options;
    }

    RunResult Run(const char* program, rlim_t limit) const {
        return RunProgram(program, Argv(), Under(limit));
    }
};

// The least limit, to the step, in which the start-up floor program (tests/support/
// start_floor.cpp), linked as tessalo is, writes the message: below it the loader or the C
// library dies before main, in tessalo as in any program linked the same way, and nothing of
// tessalo has run. Measured on that program, not on tessalo, whose runs are what the rows judge;
// with the same arguments and environment, which take room too.
constexpr rlim_t kStep = 4u << 10;

rlim_t StartFloor(const Launch& launch) {
    return SmallestLimit(kStep, [&launch](rlim_t limit) {
        const RunResult r = launch.Run(TESSALO_START_FLOOR_PATH, limit);
        return r.status == 0 && r.out == launch.Message();
    });
}

// Why the kernel refuses to start a program with these arguments and environment (E2BIG), or
// empty. It holds their strings, the program's path and a pointer to each in a quarter of the
// stack limit (ulimit -s), which sysconf(_SC_ARG_MAX) gives, and in 6 MiB at most. Of the two
// programs a row starts, the start-up floor program has the longer path.
std::string RefusedArguments(const Launch& launch) {
    const std::vector<std::string> argv = launch.Argv();
    std::size_t bytes = std::max(std::strlen(TESSALO_START_FLOOR_PATH), std::strlen(TESSALO_PATH)) +
                        1 + (argv.size() + launch.environment.size()) * sizeof(char*);
    for (const std::vector<std::string>* strings : {&argv, &launch.environment}) {
        for (const std::string& string : *strings) {
            bytes += string.size() + 1;
        }
    }
    const auto limit = static_cast<std::size_t>(std::min(::sysconf(_SC_ARG_MAX), 6L << 20));
    if (bytes <= limit) {
        return "";
    }
    return "the arguments take " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(limit) +
           " that a program may be started with under this stack limit (a quarter of it): the "
           "kernel would refuse to start it (E2BIG)";
}

// Empty when the run ended in one of the two ways; otherwise what it did instead.
std::string WhatWentWrong(const RunResult& r, const std::string& message) {
    if ((r.status == 0 && r.err.empty() && r.out == message) ||
        (r.status == 1 && r.out.empty() && r.err == "tessalo: memory exhausted\n")) {
        return "";
    }
    const std::string end = r.signal != 0 ? "killed by signal " + std::to_string(r.signal)
                                          : "status " + std::to_string(r.status);
    return end + ", " + std::to_string(r.out.size()) + " bytes out, error output \"" +
           r.err.substr(0, 80) + "\"";
}

// The floor of a launch, which must have one: a start-up floor program that writes nothing even
// in 1 GiB has no floor to measure from, and says what it did instead.
#define ASSERT_HAS_START_FLOOR(launch, floor)                                                      \
    ASSERT_NE(floor, 0u) << "the start-up floor program does not write the message even in "       \
                            "1 GiB: "                                                              \
                         << WhatWentWrong((launch).Run(TESSALO_START_FLOOR_PATH, rlim_t{1} << 30), \
                                          (launch).Message())

// A row runs under one limit, or under each step of the band above the start-up floor in which
// the C++ runtime's emergency pool (about 70 KiB), the output buffer (64 KiB) and the copies of
// a small message fail in every order.
const std::optional<rlim_t> kEveryStepAboveTheFloor = std::nullopt;
constexpr rlim_t kBand = 256u << 10;

struct LimitCase {
    const char* name;
    Linked build;
    Launch launch;
    std::optional<rlim_t> limit;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class LimitTable : public testing::TestWithParam<LimitCase> {};

TEST_P(LimitTable, WritesTheWholeMessageOrReportsExhaustedMemory) {
    const LimitCase& c = GetParam();
    if (c.build != kThisBuild) {
        GTEST_SKIP() << "a row for the other Linux build";
    }
    if (!kEmulator.empty()) {
        // A data limit reaches no emulated program: qemu-user makes the program's heap from its
        // own mappings, and the limit would bound qemu's allocations instead; an address-space
        // limit given to qemu (-R) leaves 32 MiB more room than asked for. The rows are where
        // the C++ runtime of the native builds failed; the allocation functions that mend it are
        // the same code here, and the start-up unit tests see their failures under qemu too.
        GTEST_SKIP() << "limits on data and address space do not reach a program under qemu-user";
    }
    const std::string refused = RefusedArguments(c.launch);
    if (!refused.empty()) {
        GTEST_SKIP() << refused;
    }
    const rlim_t floor = StartFloor(c.launch);
    ASSERT_HAS_START_FLOOR(c.launch, floor);
    rlim_t first = floor;
    rlim_t last = floor + kBand - kStep;
    if (c.limit.has_value()) {
        if (*c.limit < floor) {
            GTEST_SKIP() << "the limit is below this build's start-up floor of " << floor / 1024
                         << " KiB, so it tests nothing here";
        }
        first = last = *c.limit;
    }
    for (rlim_t limit = first; limit <= last; limit += kStep) {
        const std::string wrong =
            WhatWentWrong(c.launch.Run(TESSALO_PATH, limit), c.launch.Message());
        EXPECT_EQ(wrong, "") << limit / 1024 << " KiB (start-up floor " << floor / 1024 << " KiB)";
    }
}

const std::string k1KiB(1024, 'k');
const std::string k120KiB(120 * 1024, 'm');
const std::vector<std::string> k16Times120KiB(16, k120KiB);
const std::vector<std::string> kNoTopPad = {"MALLOC_TOP_PAD_=0"};
const std::vector<std::string> kTopPad64MiB = {"MALLOC_TOP_PAD_=67108864"};
const std::vector<std::string> kHugeTlb = {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};

const LimitCase kLimitCases[] = {
    // `env -i prlimit --data=196608 tessalo hello`: once a SIGABRT.
    {.name = "DataOf192KiB",
     .build = DynamicLibc,
     .launch = {.kind = Data, .arguments = {"hello"}},
     .limit = 196608},
    // Its like for the static build, whose top pad some set to 0.
    {.name = "DataOf104KiBWithoutTopPad",
     .build = StaticPie,
     .launch = {.kind = Data, .arguments = {k1KiB}, .environment = kNoTopPad},
     .limit = 106496},
    {.name = "DataSweep1KiB",
     .build = DynamicLibc,
     .launch = {.kind = Data, .arguments = {k1KiB}},
     .limit = kEveryStepAboveTheFloor},
    {.name = "DataSweep120KiB",
     .build = DynamicLibc,
     .launch = {.kind = Data, .arguments = {k120KiB}},
     .limit = kEveryStepAboveTheFloor},
    {.name = "AddressSpaceSweep1KiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {k1KiB}},
     .limit = kEveryStepAboveTheFloor},
    {.name = "AddressSpaceSweep120KiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {k120KiB}},
     .limit = kEveryStepAboveTheFloor},
    {.name = "AddressSpaceSweep16Times120KiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = k16Times120KiB},
     .limit = kEveryStepAboveTheFloor},
    {.name = "DataSweepWithoutTopPad",
     .build = StaticPie,
     .launch = {.kind = Data, .arguments = {k1KiB}, .environment = kNoTopPad},
     .limit = kEveryStepAboveTheFloor},
    {.name = "AddressSpaceSweepWithoutTopPad",
     .build = StaticPie,
     .launch = {.kind = AddressSpace, .arguments = {k1KiB}, .environment = kNoTopPad},
     .limit = kEveryStepAboveTheFloor},
    // `env -i MALLOC_TOP_PAD_=67108864 prlimit --as=$((40000*1024)) tessalo hello`: the package's
    // build keeps its floor under a top pad that kills the static one's start-up.
    {.name = "AddressSpaceTopPad64MiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {"hello"}, .environment = kTopPad64MiB},
     .limit = 40000u << 10},
    // The same for malloc's huge-page setting.
    {.name = "AddressSpaceSweepMallocHugeTlb",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {"hello"}, .environment = kHugeTlb},
     .limit = kEveryStepAboveTheFloor},
};

INSTANTIATE_TEST_SUITE_P(Cases, LimitTable, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return info.param.name;
                         });

// Runs that must come out whole in a given room above the start-up floor, in the address space:
// what each was measured to need in both Linux builds with about 1 MiB more, and less than it
// needs where the allocation functions (memory.cpp) change as its row says
// (doc/performance.md#the-process-tests-limits).
struct RoomCase {
    const char* name;
    rlim_t room;
    std::vector<std::string> arguments;
};

void PrintTo(const RoomCase& c, std::ostream* os) {
    *os << c.name;
}

class RoomTable : public testing::TestWithParam<RoomCase> {};

TEST_P(RoomTable, WritesTheWholeMessageInTheRoomItNeeds) {
    if (!kEmulator.empty()) {
        GTEST_SKIP() << "an address-space limit given to qemu-user leaves 32 MiB more room";
    }
    const Launch launch{.kind = AddressSpace, .arguments = GetParam().arguments};
    const std::string refused = RefusedArguments(launch);
    if (!refused.empty()) {
        GTEST_SKIP() << refused;
    }
    const rlim_t floor = StartFloor(launch);
    ASSERT_HAS_START_FLOOR(launch, floor);
    const RunResult r = launch.Run(TESSALO_PATH, floor + GetParam().room);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == launch.Message()) << "got " << r.out.size() << " bytes";
}

const std::vector<std::string> k16Times120KiBOfQuotes(16, std::string(120 * 1024, '"'));

const RoomCase kRoomCases[] = {
    // 12.2 MiB needed; 14.1 MiB where the output buffer gets a mapping of its own.
    {.name = "SixteenArgumentsOf120KiB", .room = 13u << 20, .arguments = k16Times120KiB},
    // 20.2 MiB needed; 24.2 MiB where the kept block is not given back before a larger mapping.
    {.name = "SixteenArgumentsOf120KiBOfQuotes",
     .room = 22u << 20,
     .arguments = k16Times120KiBOfQuotes},
};

INSTANTIATE_TEST_SUITE_P(Cases, RoomTable, testing::ValuesIn(kRoomCases),
                         [](const testing::TestParamInfo<RoomCase>& info) {
                             return info.param.name;
                         });
#endif

}  // namespace
