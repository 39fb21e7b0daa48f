#include "support/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
AllocationProbe probe;
}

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
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* p) noexcept {
    if (probe.active && p != nullptr) {
        ++probe.releases;
        probe.lastReleased = p;
    }
    std::free(p);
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
