#include "platform/windows/console_out.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8.h"
#include "platform/windows/console_write.h"
#include "text/scan.h"

WindowsConsoleOut::WindowsConsoleOut(HANDLE console)
    : console_(console),
      owned_(std::make_unique_for_overwrite<wchar_t[]>(kChunk)),
      units_(owned_.get(), kChunk) {}

WindowsConsoleOut::WindowsConsoleOut(HANDLE console, std::span<wchar_t> buffer)
    : console_(console), units_(buffer) {}

void WindowsConsoleOut::PutRun(const char16_t* units, std::size_t count) {
    const char16_t* const end = units + count;
    while (units != end) {
        if (*units == u'\n') {
            PutUnit(*units++);
            continue;
        }
        if (used_ == units_.size()) {
            Drain();
        }
        // Up to the next line feed, as much as the buffer holds, copied at once.
        const std::size_t room = units_.size() - used_;
        const std::size_t left = static_cast<std::size_t>(end - units);
        const char16_t* const next = FindEither(units, units + std::min(room, left), u'\n', u'\n');
        const auto copied = static_cast<std::size_t>(next - units);
        std::memcpy(units_.data() + used_, units, copied * sizeof(char16_t));
        used_ += copied;
        units = next;
    }
}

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
