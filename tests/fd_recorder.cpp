/*
 * Answers the sink's writes and waits either by the system calls or from queued answers, and keeps
 * the calls made outside real mode. WriteBlock and PollForRoom pick the answer by the shared
 * recorder's mode and hand it to Answer, which stores the call and sets errno on failure. A test
 * queues its answers after making its FdRecording, since that starts with an empty recorder.
 */
#include "fd_recorder.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "platform/posix/fd_write.h"

namespace {

// Keeps the call and passes its answer on.
ssize_t Answer(FdRecorder& recorder, FdCall call, FdAnswer answer) {
    if (recorder.calls.size() >= recorder.mostCalls) {
        throw std::runtime_error("the sink goes on calling: " + recorder.Kinds().substr(0, 40));
    }
    call.result = answer.result;
    recorder.calls.push_back(std::move(call));
    // Done after the call is kept, since storing it may allocate and so change errno.
    if (answer.result < 0) {
        errno = answer.error;
    }
    return answer.result;
}

}  // namespace

namespace {
// Made before main rather than at the first write: its containers allocate when they are made,
// and a first write may come while a test fails every allocation.
FdRecorder sharedRecorder;
}  // namespace

FdRecorder& FdRecorder::Shared() {
    return sharedRecorder;
}

std::string FdRecorder::Taken() const {
    std::string taken;
    for (const FdCall& call : calls) {
        // The sign is checked before the cast: -1 as a size_t would append all that was offered. A
        // write of 10 bytes that took 4 adds the first 4.
        if (!call.poll && call.result > 0) {
            taken.append(call.offered, 0, static_cast<std::size_t>(call.result));
        }
    }
    return taken;
}

std::vector<std::size_t> FdRecorder::WriteSizes() const {
    std::vector<std::size_t> sizes;
    for (const FdCall& call : calls) {
        if (!call.poll) {
            sizes.push_back(call.offered.size());
        }
    }
    return sizes;
}

std::string FdRecorder::Kinds() const {
    std::string kinds;
    for (const FdCall& call : calls) {
        kinds += call.poll ? 'p' : 'w';
    }
    return kinds;
}

FdRecording::FdRecording(FdMode mode) {
    // Replaces the mode too, so the new mode has to be set afterwards.
    FdRecorder::Shared() = FdRecorder{};
    FdRecorder::Shared().mode = mode;
}

// Goes back to real mode whatever was in force before, so an inner recording would also end an
// outer one.
FdRecording::~FdRecording() {
    FdRecorder::Shared() = FdRecorder{};
}

ssize_t WriteBlock(int fd, const void* bytes, std::size_t count) {
    FdRecorder& recorder = FdRecorder::Shared();
    if (recorder.mode == FdMode::kReal) {
        return ::write(fd, bytes, count);
    }
    FdCall call{false, std::string(static_cast<const char*>(bytes), count), 0};
    FdAnswer answer{static_cast<ssize_t>(count), 0};
    if (recorder.mode == FdMode::kWatched) {
        answer.result = ::write(fd, bytes, count);
        answer.error = errno;
    } else if (!recorder.writes.empty()) {
        answer = recorder.writes.front();
        recorder.writes.pop_front();
        // A queued count larger than the write is cut to it, so 100 for a write of 10 gives 10,
        // while -1 stays -1.
        answer.result = std::min(answer.result, static_cast<ssize_t>(count));
    } else if (count > recorder.largestPacket) {
        answer = {-1, EMSGSIZE};
    }
    return Answer(recorder, std::move(call), answer);
}

int PollForRoom(int fd) {
    FdRecorder& recorder = FdRecorder::Shared();
    pollfd room{fd, POLLOUT, 0};
    if (recorder.mode == FdMode::kReal) {
        return ::poll(&room, 1, -1);
    }
    FdAnswer answer{1, 0};
    if (recorder.mode == FdMode::kWatched) {
        answer.result = ::poll(&room, 1, -1);
        answer.error = errno;
    } else if (!recorder.polls.empty()) {
        answer = recorder.polls.front();
        recorder.polls.pop_front();
    }
    return static_cast<int>(Answer(recorder, FdCall{true, {}, 0}, answer));
}
