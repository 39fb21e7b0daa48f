// The program's global allocation functions on POSIX. Small requests go to malloc. Large ones,
// the copies of a long command line, get mappings of their own on transparent huge pages: a fresh
// page costs a fault, and one 2 MiB page replaces 512 faults of 4 KiB. The program holds a handful
// of such buffers at a time, so the rounding up to 2 MiB costs little memory. Where the address
// space is too small for that rounding, an ordinary mapping of the size asked for does.
//
// Of the large blocks released, the largest is kept for the next large request that fits it:
// removing a piece from the front of the text copies it into a new buffer of almost the same size,
// and the one released by the removal before can take it without faulting in a single page.
#include "platform/posix/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLarge = std::size_t{128} << 10;  // where malloc would map anyway

// Before every block: how it was obtained. Keeps the block aligned for any type.
struct alignas(std::max_align_t) Header {
    void* base;          // what to release
    std::size_t mapped;  // the length of the mapping, or 0 for a malloc block
};

Header spare{nullptr, 0};  // the kept block, if any

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// A mapping of `length` bytes on a 2 MiB boundary: one huge page more is mapped, and the parts
// before the boundary and after the length are given back.
void* MapAligned(std::size_t length) {
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = RoundUp(start, kHugePage);
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    if (const std::uintptr_t end = start + length + kHugePage; end > aligned + length) {
        munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    }
    void* base = reinterpret_cast<void*>(aligned);
    madvise(base, length, MADV_HUGEPAGE);  // a hint: without it the pages are merely smaller
    return base;
}

void* MapPlain(std::size_t length) {
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}

void* MapLarge(std::size_t bytes) {
    if (spare.mapped >= bytes) {
        auto* header = static_cast<Header*>(spare.base);
        *header = spare;
        spare = Header{nullptr, 0};
        return header + 1;
    }
    std::size_t length = RoundUp(bytes, kHugePage);
    void* base = MapAligned(length);
    if (base == nullptr) {
        length = RoundUp(bytes, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
        base = MapPlain(length);
    }
    if (base == nullptr && spare.mapped != 0) {
        // The kept block is too small for this request and may be what leaves no room for it.
        munmap(spare.base, spare.mapped);
        spare = Header{nullptr, 0};
        base = MapPlain(length);
    }
    if (base == nullptr) {
        return nullptr;
    }
    auto* header = static_cast<Header*>(base);
    *header = Header{base, length};
    return header + 1;
}

}  // namespace

std::size_t LargeBlockCapacity(const void* block) noexcept {
    const Header& header = static_cast<const Header*>(block)[-1];
    return header.mapped == 0 ? 0 : header.mapped - sizeof(Header);
}

void* operator new(std::size_t size) {
    // No mapping can be as large; and below this, the header, the rounding to huge pages and the
    // one more huge page that alignment takes all fit in a size_t.
    if (size > SIZE_MAX - kHugePage * 3) {
        OnExhaustedMemory();
    }
    const std::size_t bytes = size + sizeof(Header);
    if (bytes >= kLarge) {
        if (void* block = MapLarge(bytes)) {
            return block;
        }
        OnExhaustedMemory();
    }
    auto* header = static_cast<Header*>(std::malloc(bytes));
    if (header == nullptr) {
        OnExhaustedMemory();
    }
    *header = Header{header, 0};
    return header + 1;
}

void operator delete(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    Header header = static_cast<Header*>(block)[-1];
    if (header.mapped != 0) {
        if (spare.mapped < header.mapped) {
            std::swap(spare, header);
        }
        if (header.mapped != 0) {
            munmap(header.base, header.mapped);
        }
    } else {
        std::free(header.base);
    }
}

void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}
