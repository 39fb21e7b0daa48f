// Replaces the global operator new and delete of the test programs, so that a test can count the
// buffers that the code under test takes and gives back, see their sizes, and make one fail. A
// store past the end of a buffer ends the program when the buffer is given back (see the file).
#pragma once

#include <cstddef>

struct AllocationProbe {
    bool active = false;
    long failAfter = -1;  // this many more allocations succeed, then one fails; -1: none fails
    long allocations = 0;
    long releases = 0;
    std::size_t lastRequest = 0;
    const void* lastReleased = nullptr;
};

// The probe read by the replaced operators; reset and active for the lifetime of a ProbeScope.
AllocationProbe& Probe();

class ProbeScope {
  public:
    explicit ProbeScope(long failAfter = -1);
    ~ProbeScope();
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;
};
