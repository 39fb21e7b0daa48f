// The program's own allocation functions, linked in place of the runtime's. Their calls of mmap,
// munmap and madvise come to this file first (the test is linked with --wrap for each of them):
// each call is recorded with the range it names, and the next mappings can be made to fail, as on
// exhausted memory, or to start at a chosen distance past a 2 MiB boundary.
#include "platform/posix/memory.h"

#include <gtest/gtest.h>
#include <malloc.h>  // malloc_usable_size
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/row_name.h"

// A request the system cannot meet: thrown, for the test to see, where the program reports it and
// ends (exhausted_memory.cpp).
void OnExhaustedMemory() {
    throw std::bad_alloc();
}

namespace {

constexpr std::size_t kKiB = std::size_t{1} << 10;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kPage = 4 * kKiB;  // the sizes below are written for pages of 4 KiB
constexpr std::size_t kHugePage = 2 * kMiB;
// From this many bytes, the block's header counted, a request gets a mapping of its own.
constexpr std::size_t kLarge = 128 * kKiB;
// Before every block: two words, rounded up to the alignment of any type.
constexpr std::size_t kHeader = std::max(alignof(std::max_align_t), 2 * sizeof(void*));

enum class Call { Map, Unmap, Advise };

struct Record {
    Call call;
    std::uintptr_t address;  // of the range named, or of the mapping made: 0 where it failed
    std::size_t length;
    int advice;  // madvise's; 0 for the others
    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& r, std::ostream* os) {
    const char* const names[] = {"mmap", "munmap", "madvise"};
    *os << names[static_cast<int>(r.call)] << "(0x" << std::hex << r.address << std::dec << ", "
        << r.length << ", " << r.advice << ")";
}

Record Map(std::uintptr_t address, std::size_t length) {
    return {Call::Map, address, length, 0};
}
Record Unmap(std::uintptr_t address, std::size_t length) {
    return {Call::Unmap, address, length, 0};
}
Record Advise(std::uintptr_t address, std::size_t length) {
    return {Call::Advise, address, length, MADV_HUGEPAGE};
}

std::uintptr_t Address(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// What one of the next mappings does: fail, or succeed `offset` bytes past a 2 MiB boundary.
struct Mapping {
    bool fails;
    std::size_t offset;
};
constexpr Mapping kFails{true, 0};
constexpr Mapping At(std::size_t offset) {
    return {false, offset};
}

// The system as the allocation functions see it while a test runs: what they asked of it, and
// what the next mappings do. Past the end of the plan, mappings go where the kernel puts them.
struct StandIn {
    bool active = false;
    std::array<Record, 16> records{};
    std::size_t recorded = 0;
    std::vector<Mapping> plan;
    std::size_t next = 0;
    std::size_t odd = 0;  // mappings asked for that are not private, anonymous, read and write
};
StandIn standIn;

void Add(const Record& record) {
    if (standIn.recorded < standIn.records.size()) {
        standIn.records[standIn.recorded] = record;
    }
    ++standIn.recorded;
}

}  // namespace

extern "C" {
void* __real_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset);
int __real_munmap(void* address, std::size_t length);
int __real_madvise(void* address, std::size_t length, int advice);
}

namespace {

// A mapping of `length` bytes `at` bytes past a 2 MiB boundary: one larger by two huge pages,
// trimmed to it.
void* MapAt(std::size_t at, std::size_t length, int protection, int flags, int fd, off_t offset) {
    const std::size_t reserved = length + 2 * kHugePage;
    void* raw = __real_mmap(nullptr, reserved, protection, flags, fd, offset);
    if (raw == MAP_FAILED) {
        return MAP_FAILED;
    }
    const std::uintptr_t start = Address(raw);
    const std::uintptr_t begin = (start + kHugePage - 1) / kHugePage * kHugePage + at;
    if (begin > start) {
        __real_munmap(raw, begin - start);
    }
    __real_munmap(reinterpret_cast<void*>(begin + length), start + reserved - begin - length);
    return reinterpret_cast<void*>(begin);
}

}  // namespace

extern "C" {

void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int fd,
                  off_t offset) {
    if (!standIn.active) {
        return __real_mmap(address, length, protection, flags, fd, offset);
    }
    if (protection != (PROT_READ | PROT_WRITE) || flags != (MAP_PRIVATE | MAP_ANONYMOUS) ||
        fd != -1 || offset != 0) {
        ++standIn.odd;
    }
    void* made = MAP_FAILED;
    if (standIn.next == standIn.plan.size()) {
        made = __real_mmap(address, length, protection, flags, fd, offset);
    } else if (const Mapping next = standIn.plan[standIn.next++]; !next.fails) {
        made = MapAt(next.offset, length, protection, flags, fd, offset);
    } else {
        errno = ENOMEM;
    }
    Add(Map(made == MAP_FAILED ? 0 : Address(made), length));
    return made;
}

int __wrap_munmap(void* address, std::size_t length) {
    if (standIn.active) {
        Add(Unmap(Address(address), length));
    }
    return __real_munmap(address, length);
}

int __wrap_madvise(void* address, std::size_t length, int advice) {
    if (standIn.active) {
        Add({Call::Advise, Address(address), length, advice});
    }
    return __real_madvise(address, length, advice);
}

}  // extern "C"

namespace {

// The calls recorded since the last look.
std::vector<Record> TakeCalls() {
    EXPECT_LE(standIn.recorded, standIn.records.size()) << "more calls than the test can record";
    EXPECT_EQ(standIn.odd, 0u) << "a mapping that is not private, anonymous, read and write";
    const std::size_t kept = std::min(standIn.recorded, standIn.records.size());
    std::vector<Record> calls(standIn.records.begin(), standIn.records.begin() + kept);
    standIn.recorded = 0;
    return calls;
}

void Plan(const std::vector<Mapping>& plan) {
    standIn.plan = plan;
    standIn.next = 0;
}

void Fill(unsigned char* block, std::size_t size, unsigned char value) {
    std::memset(block, value, size);
    ASSERT_EQ(block[0], value);
    ASSERT_EQ(block[size - 1], value);
}

// Whether every page of the range is mapped: mincore fails with ENOMEM where one is not.
bool Mapped(const unsigned char* block, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) / page * page;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block) + size;
    std::vector<unsigned char> resident((end - start + page - 1) / page);
    return ::mincore(reinterpret_cast<void*>(start), end - start, resident.data()) == 0 ||
           errno != ENOMEM;
}

// The stand-ins, anew and recording for the lifetime of this; then passing every call through.
class Recording {
  public:
    Recording() {
        standIn = StandIn{};
        standIn.active = true;
    }
    ~Recording() { standIn = StandIn{}; }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
};

// Each test starts with no kept block, whatever ran before it: one larger than any that a test
// makes is released, which gives back the one kept before, and is taken again for the length of
// the test. Released at its end, it is what the next test takes.
class Allocator : public testing::Test {
  protected:
    void SetUp() override {
        ::operator delete(::operator new(kHeld));
        held_ = ::operator new(kHeld);
        recording_.emplace();
    }
    void TearDown() override {
        recording_.reset();
        ::operator delete(held_);
    }

  private:
    static constexpr std::size_t kHeld = 64 * kMiB;
    void* held_ = nullptr;
    std::optional<Recording> recording_;
};

// The tests whose lengths and offsets count in pages; the others hold on any page size.
class OnPagesOf4KiB : public Allocator {
  protected:
    void SetUp() override {
        if (::sysconf(_SC_PAGESIZE) != static_cast<long>(kPage)) {
            GTEST_SKIP() << "the sizes are written for pages of 4 KiB";
        }
        Allocator::SetUp();
    }
};

// Whether glibc's malloc hands a block of `size` bytes, just released, straight back to the next
// request of that size. Its per-thread cache (tcache) keeps released blocks of up to 1,032 bytes
// by default (the tunable glibc.malloc.tcache_max), and a request takes the last one kept of its
// size. Only then does a block from malloc show by its address that it was given back: a larger
// one may go back to any of malloc's bins, and another C library promises nothing.
bool GlibcHandsStraightBack([[maybe_unused]] std::size_t size) {
#ifdef __GLIBC__
    return size + kHeader <= kKiB;
#else
    return false;
#endif
}

// Below 128 KiB, its header counted, a request goes to malloc: the block after its header,
// nothing mapped, nothing given back, and released to malloc.
struct MallocBlock {
    const char* name;
    std::size_t size;  // asked of operator new
};

void PrintTo(const MallocBlock& m, std::ostream* os) {
    *os << m.name << ": " << m.size << " bytes";
}

class MallocBlocks : public Allocator, public testing::WithParamInterface<MallocBlock> {};

TEST_P(MallocBlocks, AreMallocsAfterTheirHeader) {
    const MallocBlock& m = GetParam();
    auto* block = static_cast<unsigned char*>(::operator new(m.size));
    const std::uintptr_t at = Address(block);
    EXPECT_EQ(at % alignof(std::max_align_t), 0u);
    EXPECT_EQ(LargeBlockCapacity(block), 0u) << "a block from malloc has no capacity of its own";
    EXPECT_GE(malloc_usable_size(reinterpret_cast<void*>(at - kHeader)), m.size + kHeader)
        << "a block from malloc, after its header";
    std::memset(block, 0x5A, m.size);
    ::operator delete(block);
    void* again = ::operator new(m.size);
    const std::uintptr_t againAt = Address(again);
    ::operator delete(again);
    if (GlibcHandsStraightBack(m.size)) {
        EXPECT_EQ(againAt, at) << "the block was not given back to malloc";
    }
    EXPECT_EQ(TakeCalls(), std::vector<Record>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, MallocBlocks,
                         testing::Values(MallocBlock{"NoBytes", 0}, MallocBlock{"OneByte", 1},
                                         MallocBlock{"OneByteMoreThanAHeader", kHeader + 1},
                                         MallocBlock{"HundredBytes", 100},
                                         MallocBlock{"SixtyFourKiB", 64 * kKiB},
                                         MallocBlock{"LargestFromMalloc", kLarge - kHeader - 1}),
                         RowName<MallocBlock>);

// From 128 KiB on, its header counted, a request goes to a mapping of its own on a 2 MiB
// boundary, in steps of 2 MiB, for which one huge page more is mapped and what lies outside the
// block given back; released, the block is kept, and is what the next request of its size gets.
struct MappedBlock {
    const char* name;
    std::size_t size;    // asked of operator new
    std::size_t offset;  // where the system puts the mapping, past a 2 MiB boundary
    std::size_t mapped;  // the length of the block's mapping
    std::size_t before;  // given back before the block
    std::size_t after;   // given back after it
};

void PrintTo(const MappedBlock& p, std::ostream* os) {
    *os << p.name << ": " << p.size << " bytes at " << p.offset;
}

class MappedBlocks : public OnPagesOf4KiB, public testing::WithParamInterface<MappedBlock> {};

TEST_P(MappedBlocks, AreMappedOnAHugePageBoundaryAndKept) {
    const MappedBlock& p = GetParam();
    Plan({At(p.offset)});
    auto* block = static_cast<unsigned char*>(::operator new(p.size));
    const std::uintptr_t at = Address(block);
    const std::size_t capacity = LargeBlockCapacity(block);
    std::memset(block, 0x5A, p.size);
    EXPECT_TRUE(Mapped(block, capacity));
    ::operator delete(block);
    void* again = ::operator new(p.size);
    EXPECT_EQ(Address(again), at) << "the block was not kept";
    ::operator delete(again);
    const std::vector<Record> calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    const std::uintptr_t raw = calls[0].address;
    const std::uintptr_t aligned = raw + p.before;
    std::vector<Record> expected = {Map(raw, p.mapped + kHugePage)};
    if (p.before != 0) {
        expected.push_back(Unmap(raw, p.before));
    }
    expected.push_back(Unmap(aligned + p.mapped, p.after));
    expected.push_back(Advise(aligned, p.mapped));
    EXPECT_EQ(calls, expected) << "a released block is kept, not unmapped";
    EXPECT_EQ(at, aligned + kHeader);
    EXPECT_EQ(capacity, p.mapped - kHeader);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MappedBlocks,
                         testing::Values(MappedBlock{.name = "SmallestOnABoundary",
                                                     .size = kLarge - kHeader,
                                                     .offset = 0,
                                                     .mapped = 2 * kMiB,
                                                     .before = 0,
                                                     .after = 2 * kMiB},
                                         MappedBlock{.name = "SmallestAPagePastABoundary",
                                                     .size = kLarge - kHeader,
                                                     .offset = kPage,
                                                     .mapped = 2 * kMiB,
                                                     .before = 2 * kMiB - kPage,
                                                     .after = kPage},
                                         MappedBlock{.name = "HugePageAPageBeforeABoundary",
                                                     .size = 2 * kMiB - kHeader,
                                                     .offset = 2 * kMiB - kPage,
                                                     .mapped = 2 * kMiB,
                                                     .before = kPage,
                                                     .after = 2 * kMiB - kPage},
                                         MappedBlock{.name = "OneByteOverAHugePage",
                                                     .size = 2 * kMiB - kHeader + 1,
                                                     .offset = kMiB,
                                                     .mapped = 4 * kMiB,
                                                     .before = kMiB,
                                                     .after = kMiB},
                                         MappedBlock{.name = "ThreeHugePages",
                                                     .size = 6 * kMiB - kHeader,
                                                     .offset = 64 * kKiB,
                                                     .mapped = 6 * kMiB,
                                                     .before = 2 * kMiB - 64 * kKiB,
                                                     .after = 64 * kKiB}),
                         RowName<MappedBlock>);

// Where no mapping of 2 MiB steps can be had: one of the size asked for, to the page, does.
struct Fallback {
    const char* name;
    std::size_t size;
    std::size_t aligned;  // the 2 MiB-rounded length that fails, before the huge page added to it
    std::size_t plain;    // the length mapped instead
};

void PrintTo(const Fallback& f, std::ostream* os) {
    *os << f.name << ": " << f.size << " bytes";
}

class Fallbacks : public OnPagesOf4KiB, public testing::WithParamInterface<Fallback> {};

TEST_P(Fallbacks, APlainMappingWhereNoAlignedOneCanBeHad) {
    const Fallback& f = GetParam();
    Plan({kFails, At(kPage)});
    auto* block = static_cast<unsigned char*>(::operator new(f.size));
    const std::vector<Record> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], Map(0, f.aligned + kHugePage));
    EXPECT_EQ(calls[1], Map(calls[1].address, f.plain));
    EXPECT_EQ(Address(block), calls[1].address + kHeader);
    EXPECT_EQ(LargeBlockCapacity(block), f.plain - kHeader);
    EXPECT_TRUE(Mapped(block, f.plain - kHeader));
    std::memset(block, 0x5A, f.size);
    ::operator delete(block);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Fallbacks,
                         testing::Values(Fallback{.name = "SmallestMapped",
                                                  .size = kLarge - kHeader,
                                                  .aligned = 2 * kMiB,
                                                  .plain = kLarge},
                                         Fallback{.name = "RoundedUpToAPage",
                                                  .size = kLarge - kHeader + 1,
                                                  .aligned = 2 * kMiB,
                                                  .plain = kLarge + kPage},
                                         Fallback{.name = "OneByteOverAHugePage",
                                                  .size = 2 * kMiB - kHeader + 1,
                                                  .aligned = 4 * kMiB,
                                                  .plain = 2 * kMiB + kPage},
                                         Fallback{.name = "BetweenHugePages",
                                                  .size = 5 * kMiB - kHeader,
                                                  .aligned = 6 * kMiB,
                                                  .plain = 5 * kMiB}),
                         RowName<Fallback>);

// A block released, then a request: the kept block serves it only if the whole request, its
// header counted, fits the block's mapping, and only a request large enough for a mapping of its
// own; then without a call to the system.
struct Reuse {
    const char* name;
    std::size_t released;
    std::size_t requested;
    bool reused;
};

void PrintTo(const Reuse& r, std::ostream* os) {
    *os << r.name << ": " << r.released << " then " << r.requested;
}

class Reuses : public Allocator, public testing::WithParamInterface<Reuse> {};

TEST_P(Reuses, AKeptBlockServesOnlyRequestsThatFitIt) {
    const Reuse& r = GetParam();
    auto* first = static_cast<unsigned char*>(::operator new(r.released));
    ASSERT_GE(LargeBlockCapacity(first), r.released);
    Fill(first, r.released, 0x11);
    const std::uintptr_t firstAt = Address(first);
    const std::size_t firstCapacity = LargeBlockCapacity(first);
    TakeCalls();
    ::operator delete(first);
    EXPECT_EQ(TakeCalls(), std::vector<Record>{}) << "a released block is kept, not unmapped";
    auto* second = static_cast<unsigned char*>(::operator new(r.requested));
    const std::vector<Record> calls = TakeCalls();
    if (r.reused) {
        EXPECT_EQ(Address(second), firstAt);
        EXPECT_EQ(calls, std::vector<Record>{});
        EXPECT_EQ(LargeBlockCapacity(second), firstCapacity);
    } else {
        EXPECT_NE(Address(second), firstAt);
    }
    if (r.requested + kHeader >= kLarge) {
        ASSERT_GE(LargeBlockCapacity(second), r.requested);
        ASSERT_TRUE(Mapped(second, LargeBlockCapacity(second)));
    }
    Fill(second, r.requested, 0x22);
    ::operator delete(second);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Reuses,
                         testing::Values(Reuse{.name = "SameSize",
                                               .released = 2 * kMiB - kHeader,
                                               .requested = 2 * kMiB - kHeader,
                                               .reused = true},
                                         Reuse{.name = "OneByteMore",
                                               .released = 2 * kMiB - kHeader,
                                               .requested = 2 * kMiB - kHeader + 1,
                                               .reused = false},
                                         Reuse{.name = "TheWholeMappingAsked",
                                               .released = 2 * kMiB - kHeader,
                                               .requested = 2 * kMiB,
                                               .reused = false},
                                         Reuse{.name = "OneByteOverTwoHugePages",
                                               .released = 4 * kMiB - kHeader,
                                               .requested = 4 * kMiB + 1,
                                               .reused = false},
                                         Reuse{.name = "OverTheMappingByHalfAHeader",
                                               .released = 6 * kMiB - kHeader,
                                               .requested = 6 * kMiB - kHeader / 2,
                                               .reused = false},
                                         Reuse{.name = "AHugePageLarger",
                                               .released = 10 * kMiB - kHeader,
                                               .requested = 12 * kMiB,
                                               .reused = false},
                                         // The mapping counts, not the request it was made for.
                                         Reuse{.name = "LargerRequestWithinTheMapping",
                                               .released = kLarge - kHeader,
                                               .requested = 2 * kMiB - kHeader,
                                               .reused = true},
                                         Reuse{.name = "SmallestMappedRequest",
                                               .released = 4 * kMiB - kHeader,
                                               .requested = kLarge - kHeader,
                                               .reused = true},
                                         Reuse{.name = "RequestForMalloc",
                                               .released = 4 * kMiB - kHeader,
                                               .requested = kLarge - kHeader - 1,
                                               .reused = false}),
                         RowName<Reuse>);

TEST_F(Allocator, TheLargestReleasedBlockIsKept) {
    auto* middle = static_cast<unsigned char*>(::operator new(4 * kMiB - kHeader));
    auto* small = static_cast<unsigned char*>(::operator new(2 * kMiB - kHeader));
    auto* large = static_cast<unsigned char*>(::operator new(6 * kMiB - kHeader));
    const std::uintptr_t middleAt = Address(middle);
    const std::uintptr_t smallAt = Address(small);
    const std::uintptr_t largeAt = Address(large);
    TakeCalls();
    ::operator delete(middle);
    EXPECT_EQ(TakeCalls(), std::vector<Record>{});
    ::operator delete(small);
    EXPECT_EQ(TakeCalls(), std::vector<Record>{Unmap(smallAt - kHeader, 2 * kMiB)});
    ::operator delete(large);
    EXPECT_EQ(TakeCalls(), std::vector<Record>{Unmap(middleAt - kHeader, 4 * kMiB)});
    auto* again = static_cast<unsigned char*>(::operator new(6 * kMiB - kHeader));
    EXPECT_EQ(Address(again), largeAt);
    EXPECT_EQ(TakeCalls(), std::vector<Record>{});
    // Taken, the block is no longer kept: the next request needs a mapping of its own.
    auto* next = static_cast<unsigned char*>(::operator new(2 * kMiB - kHeader));
    EXPECT_NE(next, again);
    EXPECT_FALSE(TakeCalls().empty());
    Fill(next, 2 * kMiB - kHeader, 0x33);
    Fill(again, 6 * kMiB - kHeader, 0x44);
    ::operator delete(next);
    ::operator delete(again);
}

// Every form of delete, on a block from the form of new it goes with, releases the block: kept, it
// is what the next request of its size gets.
TEST_F(Allocator, EveryFormOfDeleteReleasesTheBlock) {
    constexpr std::size_t size = 2 * kMiB - kHeader;
    for (int form = 0; form < 4; ++form) {
        void* block = form < 2 ? ::operator new(size) : ::operator new[](size);
        const std::uintptr_t at = Address(block);
        TakeCalls();
        switch (form) {
            case 0:
                ::operator delete(block);
                break;
            case 1:
                ::operator delete(block, size);
                break;
            case 2:
                ::operator delete[](block);
                break;
            default:
                ::operator delete[](block, size);
                break;
        }
        void* again = ::operator new(size);
        EXPECT_EQ(Address(again), at) << "form " << form;
        EXPECT_EQ(TakeCalls(), std::vector<Record>{}) << "form " << form;
        ::operator delete(again);
    }
}

// A request of 4 MiB, the header counted, which the kept block does not fit, where the mappings
// fail as the plan says: the kept block is given back only when no mapping can be had beside it,
// and then one more mapping of the size asked for is tried.
enum class Role { Failed, Made, Kept };  // a mapping that failed or was made; the kept block

struct Step {
    Call call;
    Role role;
    std::size_t length;
};
constexpr Step MapFails(std::size_t length) {
    return {Call::Map, Role::Failed, length};
}
constexpr Step MapMade(std::size_t length) {
    return {Call::Map, Role::Made, length};
}
constexpr Step KeptGivenBack(std::size_t length) {
    return {Call::Unmap, Role::Kept, length};
}

struct Shortage {
    const char* name;
    std::size_t kept;  // the request that the kept block was made for; 0 for no kept block
    std::vector<Mapping> plan;
    std::vector<Step> steps;
    bool keptAfter;  // whether the kept block is still there
};

void PrintTo(const Shortage& s, std::ostream* os) {
    *os << s.name;
}

class Shortages : public Allocator, public testing::WithParamInterface<Shortage> {};

TEST_P(Shortages, TheKeptBlockGivesWayOnlyWhereNothingElseFits) {
    const Shortage& s = GetParam();
    constexpr std::size_t size = 4 * kMiB - kHeader;
    std::uintptr_t kept = 0;
    if (s.kept != 0) {
        void* block = ::operator new(s.kept);
        kept = Address(block);
        ::operator delete(block);
    }
    Plan(s.plan);
    TakeCalls();
    void* block = nullptr;
    try {
        block = ::operator new(size);
    } catch (const std::bad_alloc&) {
    }
    const std::vector<Record> calls = TakeCalls();
    ASSERT_EQ(calls.size(), s.steps.size()) << testing::PrintToString(calls);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Step& step = s.steps[i];
        EXPECT_EQ(calls[i].call, step.call) << i;
        EXPECT_EQ(calls[i].length, step.length) << i;
        if (step.role == Role::Kept) {
            EXPECT_EQ(calls[i].address, kept - kHeader) << i;
        } else {
            EXPECT_EQ(calls[i].address == 0, step.role == Role::Failed) << i;
        }
    }
    const bool made = !s.steps.empty() && s.steps.back().role == Role::Made;
    ASSERT_EQ(block != nullptr, made);
    if (made) {
        EXPECT_EQ(Address(block), calls.back().address + kHeader);
        EXPECT_EQ(LargeBlockCapacity(block), s.steps.back().length - kHeader);
        std::memset(block, 0x5A, size);
    }
    // The size the kept block was made for comes back without a mapping only while it is kept.
    if (s.kept != 0) {
        void* again = ::operator new(s.kept);
        EXPECT_EQ(TakeCalls().empty(), s.keptAfter);
        if (s.keptAfter) {
            EXPECT_EQ(Address(again), kept);
        }
        std::memset(again, 0x5A, s.kept);
        ::operator delete(again);
    }
    ::operator delete(block);
}

const Shortage kShortages[] = {
    {.name = "NoKeptBlock",
     .kept = 0,
     .plan = {kFails, kFails},
     .steps = {MapFails(6 * kMiB), MapFails(4 * kMiB)},
     .keptAfter = false},
    {.name = "APlainMappingBesideTheKeptBlock",
     .kept = 2 * kMiB - kHeader,
     .plan = {kFails, At(0)},
     .steps = {MapFails(6 * kMiB), MapMade(4 * kMiB)},
     .keptAfter = true},
    {.name = "TheKeptBlockGivesWay",
     .kept = 2 * kMiB - kHeader,
     .plan = {kFails, kFails, At(0)},
     .steps = {MapFails(6 * kMiB), MapFails(4 * kMiB), KeptGivenBack(2 * kMiB), MapMade(4 * kMiB)},
     .keptAfter = false},
    {.name = "NoRoomEvenWithoutTheKeptBlock",
     .kept = 2 * kMiB - kHeader,
     .plan = {kFails, kFails, kFails},
     .steps = {MapFails(6 * kMiB), MapFails(4 * kMiB), KeptGivenBack(2 * kMiB), MapFails(4 * kMiB)},
     .keptAfter = false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Shortages, testing::ValuesIn(kShortages), RowName<Shortage>);

// Requests that no system can meet. Those within three huge pages of the largest size are refused
// before the system is asked; below that, the rounding overflows nothing, so that no mapping asked
// for is shorter than the request.
struct Impossible {
    const char* name;
    std::size_t size;
    bool asked;  // whether the system is asked for a mapping
};

void PrintTo(const Impossible& i, std::ostream* os) {
    *os << i.name << ": " << i.size << " bytes";
}

class ImpossibleSizes : public Allocator, public testing::WithParamInterface<Impossible> {};

TEST_P(ImpossibleSizes, AreReportedAsExhaustedMemory) {
    const Impossible& i = GetParam();
    EXPECT_THROW(static_cast<void>(::operator new(i.size)), std::bad_alloc);
    const std::vector<Record> calls = TakeCalls();
    EXPECT_EQ(calls.empty(), !i.asked);
    for (const Record& call : calls) {
        EXPECT_EQ(call.call, Call::Map);
        EXPECT_EQ(call.address, 0u);
        EXPECT_GE(call.length, i.size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ImpossibleSizes,
    testing::Values(Impossible{.name = "Largest", .size = SIZE_MAX, .asked = false},
                    Impossible{.name = "WithinThreeHugePagesOfTheLargest",
                               .size = SIZE_MAX - 3 * kHugePage + 1,
                               .asked = false},
                    Impossible{.name = "ThreeHugePagesBelowTheLargest",
                               .size = SIZE_MAX - 3 * kHugePage,
                               .asked = true},
                    Impossible{.name = "HalfTheLargest", .size = SIZE_MAX / 2, .asked = true}),
    RowName<Impossible>);

}  // namespace
