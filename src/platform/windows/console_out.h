// Standard output on Windows when it is a console, in text mode: every line feed goes out as a
// carriage return and a line feed. The console gets the units themselves, so every character shows
// whatever its code page. Older consoles take the buffer of each WriteConsoleW call from a 64 KB
// shared heap and fail a call that does not fit, so a call carries at most kChunk units, and a
// surrogate pair never straddles two calls. After the first failed write nothing more is written
// and Finish reports that failure.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <span>

#include "echo/sink.h"
#include "platform/windows/unit_by_unit.h"

class WindowsConsoleOut {
  public:
    static constexpr std::size_t kChunk = 8192;

    // Takes its buffer from the heap (std::bad_alloc when there is none): a small stack must do.
    explicit WindowsConsoleOut(HANDLE console);
    // Writes through `buffer` instead, of 2 to kChunk units, which must outlive the sink:
    // allocates nothing, for a report that memory has run out.
    WindowsConsoleOut(HANDLE console, std::span<wchar_t> buffer);
    WindowsConsoleOut(const WindowsConsoleOut&) = delete;
    WindowsConsoleOut& operator=(const WindowsConsoleOut&) = delete;

    void PutUnit(char16_t unit) {
        if (unit == u'\n') {
            Put(u'\r');
        }
        Put(unit);
    }
    void PutRun(const char16_t* units, std::size_t count);
    // The narrow line writer: the ASCII text, then one line end.
    void PutLine(const char* line) { PutNarrowLine(*this, line); }

    // Writes what is still held; returns 0, or the error of the first write that failed.
    DWORD Finish();

  private:
    void Put(char16_t unit) {
        if (used_ == units_.size()) {
            Drain();
        }
        units_[used_++] = static_cast<wchar_t>(unit);
    }
    void Drain();
    void Write(std::size_t count);

    HANDLE console_;
    DWORD error_ = 0;
    std::size_t used_ = 0;
    std::unique_ptr<wchar_t[]> owned_;  // the buffer from the heap, if it is one
    std::span<wchar_t> units_;
};
static_assert(EchoSink<WindowsConsoleOut>);
