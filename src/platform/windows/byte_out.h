// Standard output on Windows when it is a file or a pipe, in text mode: every line feed goes out
// as a carriage return and a line feed. The units go out as UTF-8, an unpaired surrogate as
// U+FFFD, in large blocks. A pipe in no-wait mode is waited for while it is full; a broken one is a
// failed write. After the first failed write nothing more is written and Finish reports that
// failure.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <span>

#include "echo/sink.h"
#include "platform/utf8.h"
#include "platform/windows/unit_by_unit.h"

class WindowsByteOut {
  public:
    static constexpr std::size_t kCapacity = 32 * 1024;  // bytes, the most one call writes
    static constexpr std::size_t kMaxPerUnit = kMostBytesPerUnit;  // line end included

    // Takes its buffer from the heap (std::bad_alloc when there is none): a small stack must do.
    explicit WindowsByteOut(HANDLE handle);
    // Writes through `buffer` instead, of at least kMaxPerUnit bytes, which must outlive the sink:
    // allocates nothing, for a report that memory has run out.
    WindowsByteOut(HANDLE handle, std::span<char> buffer);
    WindowsByteOut(const WindowsByteOut&) = delete;
    WindowsByteOut& operator=(const WindowsByteOut&) = delete;

    void PutUnit(char16_t unit) {
        if (unit < 0x80 && unit != u'\n' && encoder_.pendingHigh == 0 && used_ < bytes_.size()) {
            bytes_[used_++] = static_cast<char>(unit);
            return;
        }
        PutEncoded(unit);
    }
    void PutRun(const char16_t* units, std::size_t count);
    // The narrow line writer: the ASCII text, then one line end.
    void PutLine(const char* line) { PutNarrowLine(*this, line); }

    // Writes what is still buffered; returns 0, or the error of the first write that failed.
    DWORD Finish();

  private:
    void PutEncoded(char16_t unit);
    void Drain();

    HANDLE handle_;
    DWORD error_ = 0;
    std::size_t used_ = 0;
    Utf8Encoder encoder_{false, true, 0};
    std::unique_ptr<char[]> owned_;  // the buffer from the heap, if it is one
    std::span<char> bytes_;
};
static_assert(EchoSink<WindowsByteOut>);
