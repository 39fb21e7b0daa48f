// Stand-ins for the POSIX sink's write(2) and poll(2) (platform/posix/fd_write.h), linked into the
// unit tests in place of the real calls. Outside an FdRecording they are the real calls. Inside one
// every call is kept, in order, and then either made for real (watched), so that a run on a real
// file can be seen, or played: each write takes what it is given unless an answer says otherwise,
// and each wait finds room.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct FdCall {
    bool poll = false;    // a wait for room, else a write
    std::string offered;  // the bytes a write was given
    ssize_t result = 0;   // what the call returned
};

// What one call returns: a count (a write takes that much of what it was given), or -1 and `error`.
struct FdAnswer {
    ssize_t result;
    int error;
};

enum class FdMode { kReal, kWatched, kPlayed };

struct FdRecorder {
    FdMode mode = FdMode::kReal;
    std::vector<FdCall> calls;
    std::deque<FdAnswer> writes;  // the answers to the next writes, in order
    std::deque<FdAnswer> polls;   // the answers to the next waits, in order
    // A longer write fails with EMSGSIZE, as a packet socket does with a packet beyond its buffer.
    std::size_t largestPacket = ~std::size_t{0};
    // A sink still calling after this many calls is looping: the call throws instead.
    std::size_t mostCalls = 10000;

    // The one recorder, shared by the stand-ins and the tests.
    static FdRecorder& Shared();

    // What the writes took, joined.
    std::string Taken() const;
    // How many bytes each write was given, in order.
    std::vector<std::size_t> WriteSizes() const;
    // The calls as the letters w (a write) and p (a wait), in order.
    std::string Kinds() const;
};

// The shared recorder, anew and in `mode` for its lifetime; then back to the real calls.
class FdRecording {
  public:
    explicit FdRecording(FdMode mode);
    ~FdRecording();
    FdRecording(const FdRecording&) = delete;
    FdRecording& operator=(const FdRecording&) = delete;
};
