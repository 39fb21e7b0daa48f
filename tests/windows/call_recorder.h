// A stand-in for one system write call, for tests that link it in place of the real one: keeps
// what each call took, takes at most `takeAtMost` units of a call, and fails call number
// `failOnCall`. With a `pipeSize`, it plays a pipe in no-wait mode of that many units, which its
// reader empties before every `readEvery`-th call: a call takes what fits, or with
// `wholeOrNothing` all of it if it fits and else nothing. The sink's pauses for such a pipe are
// kept too, in order among the calls. What the recorder allocates is not the run's: the allocation
// probe neither counts it nor makes it fail. A test takes the recorder through a CallRecording.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/allocation_probe.h"

template <typename Char>
struct CallRecorder {
    std::vector<std::basic_string<Char>> calls;  // what each call took
    std::vector<std::size_t> offers;             // what each call was given
    std::size_t takeAtMost = ~std::size_t{0};
    std::size_t failOnCall = ~std::size_t{0};
    std::size_t pipeSize = 0;
    std::size_t readEvery = 1;
    bool wholeOrNothing = false;
    std::size_t queued = 0;  // in the pipe, not yet read
    std::vector<DWORD> pauses;
    std::string order;  // w for each call, p for each pause

    // The one recorder of its kind, shared by the stand-in and the tests.
    static CallRecorder& Shared() {
        static CallRecorder recorder;
        return recorder;
    }

    // Returns 0, or `error` for the failing call; sets `written` as the real call would.
    DWORD Record(const Char* data, DWORD count, DWORD& written, DWORD error) {
        const bool probed = Probe().active;
        Probe().active = false;
        const DWORD result = Keep(data, count, written, error);
        Probe().active = probed;
        return result;
    }

    void Pause(DWORD milliseconds) {
        order += 'p';
        pauses.push_back(milliseconds);
    }

  private:
    DWORD Keep(const Char* data, DWORD count, DWORD& written, DWORD error) {
        written = 0;
        order += 'w';
        offers.push_back(count);
        if (calls.size() == failOnCall) {
            calls.emplace_back();
            return error;
        }
        std::size_t taken = count < takeAtMost ? count : takeAtMost;
        if (pipeSize > 0) {
            queued = calls.size() % readEvery == 0 ? 0 : queued;
            const std::size_t room = pipeSize - queued;
            taken = taken <= room ? taken : wholeOrNothing ? 0 : room;
            queued += taken;
        }
        calls.emplace_back(data, taken);
        written = static_cast<DWORD>(taken);
        return 0;
    }
};

// The shared recorder, anew for the lifetime of the recording and anew again after it, so that no
// test sees the calls or the settings of another. Made before any ProbeScope of the test, so that
// what it frees at its end is not counted as the run's.
template <typename Char>
class CallRecording {
  public:
    CallRecording() { CallRecorder<Char>::Shared() = CallRecorder<Char>{}; }
    ~CallRecording() { CallRecorder<Char>::Shared() = CallRecorder<Char>{}; }
    CallRecording(const CallRecording&) = delete;
    CallRecording& operator=(const CallRecording&) = delete;

    CallRecorder<Char>* operator->() const { return &CallRecorder<Char>::Shared(); }
    CallRecorder<Char>& operator*() const { return CallRecorder<Char>::Shared(); }
};
