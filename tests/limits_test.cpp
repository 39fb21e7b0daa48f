// The built program under a limit on its memory (RLIMIT_DATA, RLIMIT_AS). Wherever it gets as far
// as main, a run either writes the whole message and exits with 0, or writes nothing, reports
// exhausted memory and exits with 1, whatever malloc is told by the environment. Below the
// start-up floor, the least limit in which a program linked as tessalo is reaches main at all, the
// loader or the C library dies first and nothing of tessalo has run: every limit here is measured
// from that floor, found by bisection.
//
// Not in the sanitizer build: the sanitizers' shadow memory fits under no such limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "run_tessalo.h"
#include "support/row_name.h"

namespace {

// The least limit, in multiples of `step` up to 1 GiB, under which `runs` holds, found by
// bisection (a run that holds under a limit holds under any larger one); none if it does not hold
// even under 1 GiB.
template <typename Runs>
std::optional<rlim_t> SmallestLimit(rlim_t step, Runs runs) {
    rlim_t fails = 0;
    rlim_t passes = rlim_t{1} << 30;
    if (!runs(passes)) {
        return std::nullopt;
    }
    while (passes - fails > step) {
        const rlim_t middle = (fails + (passes - fails) / 2) / step * step;
        (runs(middle) ? passes : fails) = middle;
    }
    return passes;
}

// The smallest address space in which `tessalo hello` runs correctly, to the page: what this
// build's loader, libraries and start-up take before any message. It depends on how the program
// is linked (a static binary needs far less than one loading libstdc++), so the two tests below
// give their room above it rather than a fixed limit.
//
// Under qemu-user the limit bounds the emulated program's own address space (see RunEmulated).
// qemu frees the 32 MiB it holds beyond the program's data for its heap only once the program is
// loaded, so there the room above the baseline is 32 MiB larger.
//
// Measured, and the tests run, with an empty environment: what malloc is told there
// (MALLOC_TOP_PAD_, GLIBC_TUNABLES) and what is preloaded (LD_PRELOAD) changes what a run needs.
RunOptions InAddressSpace(rlim_t limit) {
    return {.addressSpace = limit, .environment = std::vector<std::string>{}};
}

std::optional<rlim_t> Baseline() {
    static const std::optional<rlim_t> baseline =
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
    ASSERT_TRUE(Baseline().has_value()) << "`tessalo hello` does not run even in 1 GiB";
    const RunResult result = RunTessalo(argv, InAddressSpace(*Baseline() + (2u << 20)));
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
    ASSERT_TRUE(Baseline().has_value()) << "`tessalo hello` does not run even in 1 GiB";
    const RunResult result = RunTessalo({"tessalo", big}, InAddressSpace(*Baseline() + (2u << 20)));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == big) << "got " << result.out.size() << " bytes";
    EXPECT_EQ(result.status, 0);
}

// The Linux builds, each the one whose limits are hardest for some rows
// (doc/performance.md#the-process-tests-limits).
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

// Why a row cannot run here, or empty. Each is a skip, and says so:
// - the row is for the other Linux build;
// - the program runs under qemu-user, which no limit on data or address space reaches as asked: a
//   data limit would bound qemu's own allocations, since qemu makes the program's heap from its
//   own mappings, and an address-space limit given to qemu (-R) leaves 32 MiB more room. The rows
//   are where the C++ runtime of the native builds failed; the allocation functions that mend it
//   are the same code there, and the start-up unit tests see their failures under qemu too;
// - the kernel would refuse to start the program with the row's arguments (RefusedArguments).
std::string WhyNotHere(Linked build, const Launch& launch) {
    if (build != kThisBuild) {
        return "a row for the other Linux build";
    }
    if (!kEmulator.empty()) {
        return "limits on data and address space do not reach a program under qemu-user";
    }
    return RefusedArguments(launch);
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

// The least limit, to the step, in which the start-up floor program (tests/support/
// start_floor.cpp), linked as tessalo is, writes the message. Measured on that program, not on
// tessalo, whose runs are what the rows judge; with the same arguments and environment, which take
// room too.
constexpr rlim_t kStep = 4u << 10;

std::optional<rlim_t> StartFloor(const Launch& launch) {
    return SmallestLimit(kStep, [&launch](rlim_t limit) {
        const RunResult r = launch.Run(TESSALO_START_FLOOR_PATH, limit);
        return r.status == 0 && r.out == launch.Message();
    });
}

// The floor of a launch, which must have one: a start-up floor program that writes nothing even
// in 1 GiB has no floor to measure from, and says what it did instead.
#define ASSERT_HAS_START_FLOOR(launch, floor)                                      \
    ASSERT_TRUE((floor).has_value())                                               \
        << "the start-up floor program does not write the message even in 1 GiB: " \
        << WhatWentWrong((launch).Run(TESSALO_START_FLOOR_PATH, rlim_t{1} << 30),  \
                         (launch).Message())

// tessalo run under `limit` ends in one of the two ways.
void ExpectWholeOrReported(const Launch& launch, rlim_t limit, rlim_t floor) {
    EXPECT_EQ(WhatWentWrong(launch.Run(TESSALO_PATH, limit), launch.Message()), "")
        << limit / 1024 << " KiB (start-up floor " << floor / 1024 << " KiB)";
}

// The rows of a table of launches in one build: each skipped where it cannot run (WhyNotHere),
// its start-up floor measured before its test runs.
template <typename Row>
class RowsOfABuild : public testing::TestWithParam<Row> {
  protected:
    void SetUp() override {
        const Row& row = this->GetParam();
        const std::string why = WhyNotHere(row.build, row.launch);
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        floor_ = StartFloor(row.launch);
        ASSERT_HAS_START_FLOOR(row.launch, floor_);
    }

    rlim_t Floor() const { return *floor_; }

  private:
    std::optional<rlim_t> floor_;
};

// A command once seen to fail, run under its own limit as it was given. Builds of one kind differ
// in their start-up floor (the package's flags, the plain scans): where the limit falls below this
// build's, the C library fails before tessalo starts, and the row is skipped, saying so.
struct AtLimit {
    const char* name;
    Linked build;
    Launch launch;
    rlim_t limit;
};

void PrintTo(const AtLimit& row, std::ostream* os) {
    *os << row.name;
}

class AtLimits : public RowsOfABuild<AtLimit> {};

TEST_P(AtLimits, WritesTheWholeMessageOrReportsExhaustedMemory) {
    const AtLimit& row = GetParam();
    if (row.limit < Floor()) {
        GTEST_SKIP() << "the row's limit is below this build's start-up floor of " << Floor() / 1024
                     << " KiB: the C library fails before tessalo starts";
    }
    ExpectWholeOrReported(row.launch, row.limit, Floor());
}

// A launch run under each step of the band above its start-up floor in which the C++ runtime's
// emergency pool (about 70 KiB), the output buffer (64 KiB) and the copies of a small message fail
// in every order.
constexpr rlim_t kBand = 256u << 10;

struct Sweep {
    const char* name;
    Linked build;
    Launch launch;
};

void PrintTo(const Sweep& row, std::ostream* os) {
    *os << row.name;
}

class Sweeps : public RowsOfABuild<Sweep> {};

TEST_P(Sweeps, EveryStepAboveTheFloorWritesTheWholeMessageOrReportsExhaustedMemory) {
    for (rlim_t limit = Floor(); limit < Floor() + kBand; limit += kStep) {
        ExpectWholeOrReported(GetParam().launch, limit, Floor());
    }
}

const std::string k1KiB(1024, 'k');
const std::string k120KiB(120 * 1024, 'm');
const std::vector<std::string> k16Times120KiB(16, k120KiB);
const std::vector<std::string> kNoTopPad = {"MALLOC_TOP_PAD_=0"};
const std::vector<std::string> kTopPad64MiB = {"MALLOC_TOP_PAD_=67108864"};
const std::vector<std::string> kHugeTlb = {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};

const AtLimit kAtLimits[] = {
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
    // `env -i MALLOC_TOP_PAD_=67108864 prlimit --as=$((40000*1024)) tessalo hello`: the package's
    // build keeps its floor under a top pad that kills the static one's start-up.
    {.name = "AddressSpaceTopPad64MiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {"hello"}, .environment = kTopPad64MiB},
     .limit = 40000u << 10},
};

INSTANTIATE_TEST_SUITE_P(Cases, AtLimits, testing::ValuesIn(kAtLimits), RowName<AtLimit>);

const Sweep kSweeps[] = {
    {.name = "Data1KiB", .build = DynamicLibc, .launch = {.kind = Data, .arguments = {k1KiB}}},
    {.name = "Data120KiB", .build = DynamicLibc, .launch = {.kind = Data, .arguments = {k120KiB}}},
    {.name = "AddressSpace1KiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {k1KiB}}},
    {.name = "AddressSpace120KiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {k120KiB}}},
    {.name = "AddressSpace16Times120KiB",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = k16Times120KiB}},
    {.name = "DataWithoutTopPad",
     .build = StaticPie,
     .launch = {.kind = Data, .arguments = {k1KiB}, .environment = kNoTopPad}},
    {.name = "AddressSpaceWithoutTopPad",
     .build = StaticPie,
     .launch = {.kind = AddressSpace, .arguments = {k1KiB}, .environment = kNoTopPad}},
    // The same as AddressSpaceTopPad64MiB for malloc's huge-page setting.
    {.name = "AddressSpaceMallocHugeTlb",
     .build = DynamicLibc,
     .launch = {.kind = AddressSpace, .arguments = {"hello"}, .environment = kHugeTlb}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Sweeps, testing::ValuesIn(kSweeps), RowName<Sweep>);

// Runs that must come out whole in a given room above the start-up floor, in the address space:
// what each was measured to need in both Linux builds with about 1 MiB more, and less than it
// needs where the allocation functions (memory.cpp) change as its row says
// (doc/performance.md#the-process-tests-limits).
struct Room {
    const char* name;
    rlim_t room;
    std::vector<std::string> arguments;
};

void PrintTo(const Room& row, std::ostream* os) {
    *os << row.name;
}

class Rooms : public testing::TestWithParam<Room> {};

TEST_P(Rooms, WritesTheWholeMessageInTheRoomItNeeds) {
    const Launch launch{.kind = AddressSpace, .arguments = GetParam().arguments};
    const std::string why = WhyNotHere(kThisBuild, launch);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::optional<rlim_t> floor = StartFloor(launch);
    ASSERT_HAS_START_FLOOR(launch, floor);
    const RunResult r = launch.Run(TESSALO_PATH, *floor + GetParam().room);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == launch.Message()) << "got " << r.out.size() << " bytes";
}

const std::vector<std::string> k16Times120KiBOfQuotes(16, std::string(120 * 1024, '"'));

const Room kRooms[] = {
    // 12.2 MiB needed; 14.1 MiB where the output buffer gets a mapping of its own.
    {.name = "SixteenArgumentsOf120KiB", .room = 13u << 20, .arguments = k16Times120KiB},
    // 20.2 MiB needed; 24.2 MiB where the kept block is not given back before a larger mapping.
    {.name = "SixteenArgumentsOf120KiBOfQuotes",
     .room = 22u << 20,
     .arguments = k16Times120KiBOfQuotes},
};

INSTANTIATE_TEST_SUITE_P(Cases, Rooms, testing::ValuesIn(kRooms), RowName<Room>);

}  // namespace
