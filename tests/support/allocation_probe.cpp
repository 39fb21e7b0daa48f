#include "support/allocation_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
AllocationProbe probe;

// Each block is handed out between a header that keeps its size and a guard of known bytes, which
// must be intact when the block is given back: a store past the end of a buffer, which only the
// sanitizers would see, then ends the test program. Under AddressSanitizer its own red zones do
// that at the store itself, and a guard would only hide the overflow from them.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kGuard = 0;
#else
constexpr std::size_t kGuard = 64;
#endif
constexpr std::size_t kHeader = alignof(std::max_align_t);
constexpr unsigned char kGuardByte = 0xA5;

void* Allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size + kGuard));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(block, &size, sizeof size);
    std::memset(block + kHeader + size, kGuardByte, kGuard);
    return block + kHeader;
}

void Release(void* p) {
    unsigned char* const block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    for (std::size_t i = 0; i < kGuard; ++i) {
        if (block[kHeader + size + i] != kGuardByte) {
            std::fprintf(stderr, "a store past the end of a buffer of %zu bytes, at +%zu\n", size,
                         i);
            std::abort();
        }
    }
    std::free(block);
}

}  // namespace

AllocationProbe& Probe() {
    return probe;
}

ProbeScope::ProbeScope(long failAfter) {
    probe = AllocationProbe{};
    probe.failAfter = failAfter;
    probe.active = true;
}

ProbeScope::~ProbeScope() {
    probe.active = false;
}

void* operator new(std::size_t size) {
    if (probe.active) {
        probe.lastRequest = size;
        if (probe.failAfter == 0) {
            throw std::bad_alloc();
        }
        if (probe.failAfter > 0) {
            --probe.failAfter;
        }
        ++probe.allocations;
    }
    return Allocate(size);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    if (probe.active) {
        ++probe.releases;
        probe.lastReleased = p;
    }
    Release(p);
}

void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}
