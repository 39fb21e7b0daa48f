#include "platform/windows/console_out.h"

#include "platform/utf8.h"
#include "platform/windows/console_write.h"

WindowsConsoleOut::WindowsConsoleOut(HANDLE console)
    : console_(console),
      owned_(std::make_unique_for_overwrite<wchar_t[]>(kChunk)),
      units_(owned_.get(), kChunk) {}

WindowsConsoleOut::WindowsConsoleOut(HANDLE console, std::span<wchar_t> buffer)
    : console_(console), units_(buffer) {}

void WindowsConsoleOut::Drain() {
    // A high surrogate at the end waits for the unit after it, which may be its other half.
    const std::size_t count =
        IsHighSurrogate(static_cast<char16_t>(units_[used_ - 1])) ? used_ - 1 : used_;
    Write(count);
    if (count < used_) {
        units_[0] = units_[count];
    }
    used_ -= count;
}

void WindowsConsoleOut::Write(std::size_t count) {
    const wchar_t* p = units_.data();
    std::size_t left = count;
    while (left > 0 && error_ == 0) {
        DWORD written = 0;
        error_ = WriteConsoleChunk(console_, p, static_cast<DWORD>(left), written);
        if (error_ == 0 && written == 0) {
            error_ = ERROR_WRITE_FAULT;  // a console that takes nothing would spin here forever
        }
        p += written;
        left -= written;
    }
}

DWORD WindowsConsoleOut::Finish() {
    // A high surrogate left at the very end goes out alone.
    Write(used_);
    used_ = 0;
    return error_;
}
