// Standard output on Windows, in text mode: every line feed goes out as a carriage return and a
// line feed. A console gets the units themselves through WriteConsoleW, so every character shows
// whatever the console's code page; a file or a pipe gets UTF-8, an unpaired surrogate as U+FFFD.
// After the first failed write nothing more is written and Finish reports that failure.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/utf8.h"

class WindowsStdout {
  public:
    explicit WindowsStdout(HANDLE handle);
    WindowsStdout(const WindowsStdout&) = delete;
    WindowsStdout& operator=(const WindowsStdout&) = delete;

    void PutUnit(char16_t unit) {
        if (!console_ && unit < 0x80 && unit != u'\n' && encoder_.pendingHigh == 0 &&
            used_ < kCapacity) {
            bytes_[used_++] = static_cast<char>(unit);
            return;
        }
        PutTranslated(unit);
    }
    void PutUnits(const char16_t* units);
    // The narrow line writer: the ASCII text, then one line end.
    void PutLine(const char* line);

    // Writes what is still buffered; returns 0, or the error of the first write that failed.
    DWORD Finish();
    // Forgets what is buffered, so that an aborted run writes nothing more.
    void Discard() { used_ = 0; }

  private:
    static constexpr std::size_t kCapacity = 32 * 1024;
    static constexpr std::size_t kMaxPerUnit = 8;

    void PutTranslated(char16_t unit);
    void PutConsoleUnit(char16_t unit);
    void Drain();
    void DrainConsole();

    HANDLE handle_;
    bool console_;
    DWORD error_ = 0;
    std::size_t used_ = 0;  // bytes in bytes_, or units in units_ for a console
    Utf8Encoder encoder_{false, 0};
    char bytes_[kCapacity];
    wchar_t units_[kCapacity];
};
