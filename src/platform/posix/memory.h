// The program's own global allocation functions on POSIX (memory.cpp).
#pragma once

#include <cstddef>

// How many bytes a block from operator new can hold when it has a mapping of its own (a request of
// about 128 KiB or more, the block's header counted); 0 for a smaller block.
std::size_t LargeBlockCapacity(const void* block) noexcept;
