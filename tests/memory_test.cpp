// The program's own allocation functions on POSIX, linked in place of the runtime's.
#include "platform/posix/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// A request the system cannot meet: thrown, for the test to see, where the program reports it and
// ends (exhausted_memory.cpp).
void OnExhaustedMemory() {
    throw std::bad_alloc();
}

namespace {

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

TEST(LargeBlocks, AKeptBlockServesOnlyRequestsThatFitIt) {
    // Each pair: a block released, then a larger request, which may reuse the kept block only if
    // the whole request fits in it. The largest block released is the one kept, so the pairs
    // grow, each first block larger than every block before; the sizes sit at the 2 MiB steps to
    // which large blocks are rounded.
    const std::size_t sizes[][2] = {{(2u << 20) - 16, 2u << 20},
                                    {(4u << 20) - 16, (4u << 20) + 1},
                                    {(6u << 20) - 16, (6u << 20) - 8},
                                    {(10u << 20) - 16, 12u << 20}};
    for (const auto& [small, large] : sizes) {
        auto* first = static_cast<unsigned char*>(::operator new(small));
        ASSERT_GE(LargeBlockCapacity(first), small);
        Fill(first, small, 0x11);
        ::operator delete(first);
        auto* second = static_cast<unsigned char*>(::operator new(large));
        ASSERT_GE(LargeBlockCapacity(second), large) << small << " then " << large;
        ASSERT_TRUE(Mapped(second, LargeBlockCapacity(second)));
        Fill(second, large, 0x22);
        ::operator delete(second);
    }
}

TEST(LargeBlocks, AKeptBlockIsReusedWhole) {
    auto* first = static_cast<unsigned char*>(::operator new(1u << 20));
    Fill(first, 1u << 20, 0x33);
    ::operator delete(first);
    auto* second = static_cast<unsigned char*>(::operator new((1u << 20) - 4096));
    EXPECT_EQ(second, first);
    Fill(second, (1u << 20) - 4096, 0x44);
    ::operator delete(second);
}

TEST(LargeBlocks, SmallAndHugeRequests) {
    auto* small = static_cast<unsigned char*>(::operator new(100));
    Fill(small, 100, 0x55);
    ::operator delete(small);
    EXPECT_THROW(static_cast<void>(::operator new(static_cast<std::size_t>(-1) / 2)),
                 std::bad_alloc);
}

}  // namespace
