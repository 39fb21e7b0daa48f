// The program's own global allocation functions on POSIX (memory.cpp).
#pragma once

#include <cstddef>

// How many bytes a block from operator new can hold when it has a mapping of its own (a request of
// about 128 KiB or more, the block's header counted); 0 for a smaller block.
std::size_t LargeBlockCapacity(const void* block) noexcept;

// Where operator new goes when the system has no memory for a request. The program links the one
// in exhausted_memory.cpp, which reports that and ends the process; a test of the allocation
// functions links one that throws std::bad_alloc.
[[noreturn]] void OnExhaustedMemory();
