#include "platform/windows/byte_out.h"

#include "platform/windows/byte_write.h"

namespace {

// The waits for a full pipe in no-wait mode, in milliseconds: doubled after each try that finds it
// still full, so that a reader who keeps up loses little time and one who is late, little
// processor.
constexpr DWORD kFirstPause = 1;
constexpr DWORD kLongestPause = 32;

}  // namespace

WindowsByteOut::WindowsByteOut(HANDLE handle)
    : handle_(handle),
      owned_(std::make_unique_for_overwrite<char[]>(kCapacity)),
      bytes_(owned_.get(), kCapacity) {}

WindowsByteOut::WindowsByteOut(HANDLE handle, std::span<char> buffer)
    : handle_(handle), bytes_(buffer) {}

void WindowsByteOut::PutEncoded(char16_t unit) {
    if (bytes_.size() - used_ < kMaxPerUnit) {
        Drain();
    }
    used_ += static_cast<std::size_t>(encoder_.Encode(unit, bytes_.data() + used_));
}

void WindowsByteOut::PutRun(const char16_t* units, std::size_t count) {
    while (count > 0) {
        if (bytes_.size() - used_ < kMaxPerUnit) {
            Drain();
        }
        std::size_t written = 0;
        const std::size_t taken =
            encoder_.EncodeRun(units, count, bytes_.data() + used_, bytes_.size() - used_, written);
        used_ += written;
        units += taken;
        count -= taken;
    }
}

void WindowsByteOut::Drain() {
    const char* p = bytes_.data();
    std::size_t left = used_;
    used_ = 0;
    std::size_t offer = left;
    DWORD pause = kFirstPause;
    while (left > 0 && error_ == 0) {
        DWORD written = 0;
        if (const DWORD error = WriteByteChunk(handle_, p, static_cast<DWORD>(offer), written);
            error != 0) {
            error_ = error;
        } else if (written > 0) {
            p += written;
            left -= written;
            offer = left;
            pause = kFirstPause;
        } else if (IsNoWaitPipe(handle_)) {
            // Full until its reader makes room: wait, as the POSIX build waits with poll. Some such
            // pipes (Wine's) take a write whole or not at all, so each try offers half as much.
            PauseForPipe(pause);
            pause = pause < kLongestPause ? 2 * pause : kLongestPause;
            offer -= offer / 2;
        } else {
            // A file, a full disk that says so this way: asked again, it would take nothing again.
            error_ = ERROR_WRITE_FAULT;
        }
    }
}

DWORD WindowsByteOut::Finish() {
    if (bytes_.size() - used_ < kMaxPerUnit) {
        Drain();
    }
    used_ += static_cast<std::size_t>(encoder_.Finish(bytes_.data() + used_));
    Drain();
    return error_;
}
