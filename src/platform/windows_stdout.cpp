/*
 * Buffers output and writes it in blocks. The constructor asks once whether the handle is a
 * console, and from then on used_ counts either units in units_ or bytes in bytes_. What PutUnit's
 * inline path does not take comes to PutTranslated, which drains when room runs short. Finish has
 * to come last, since no destructor writes the remainder.
 */
#include "platform/windows_stdout.h"

WindowsStdout::WindowsStdout(HANDLE handle) : handle_(handle) {
    DWORD mode = 0;
    console_ = GetConsoleMode(handle, &mode) != 0;
}

void WindowsStdout::PutTranslated(char16_t unit) {
    if (console_) {
        if (unit == u'\n') {
            PutConsoleUnit(u'\r');
        }
        PutConsoleUnit(unit);
        return;
    }
    // The encoder gets a bare pointer and no limit, so the room is made beforehand.
    if (kCapacity - used_ < kMaxPerUnit) {
        Drain();
    }
    if (unit == u'\n') {
        // A high surrogate still pending in the encoder has to come out ahead of the carriage
        // return.
        used_ += static_cast<std::size_t>(encoder_.Finish(bytes_ + used_));
        bytes_[used_++] = '\r';
    }
    used_ += static_cast<std::size_t>(encoder_.Encode(unit, bytes_ + used_));
}

void WindowsStdout::PutConsoleUnit(char16_t unit) {
    if (used_ == kCapacity) {
        DrainConsole();
    }
    units_[used_++] = static_cast<wchar_t>(unit);
}

void WindowsStdout::PutUnits(const char16_t* units) {
    for (; *units != u'\0'; ++units) {
        PutUnit(*units);
    }
}

void WindowsStdout::PutLine(const char* line) {
    for (; *line != '\0'; ++line) {
        PutUnit(static_cast<char16_t>(static_cast<unsigned char>(*line)));
    }
    PutUnit(u'\n');
}

void WindowsStdout::Drain() {
    const char* p = bytes_;
    std::size_t left = used_;
    // Emptied even if the write fails, so later units still find room.
    used_ = 0;
    while (left > 0 && error_ == 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        if (!WriteFile(handle_, p, chunk, &written, nullptr)) {
            error_ = GetLastError();
        } else if (written == 0) {
            // A success that took nothing would otherwise repeat forever.
            error_ = ERROR_WRITE_FAULT;
        }
        p += written;
        left -= written;
    }
}

void WindowsStdout::DrainConsole() {
    // A surrogate pair is never split between two console writes.
    std::size_t count = used_;
    const bool keepHigh = count > 0 && IsHighSurrogate(static_cast<char16_t>(units_[count - 1]));
    if (keepHigh) {
        --count;
    }
    const wchar_t* p = units_;
    std::size_t left = count;
    while (left > 0 && error_ == 0) {
        DWORD written = 0;
        if (!WriteConsoleW(handle_, p, static_cast<DWORD>(left), &written, nullptr)) {
            error_ = GetLastError();
        } else if (written == 0) {
            error_ = ERROR_WRITE_FAULT;
        }
        p += written;
        left -= written;
    }
    used_ = 0;
    // The high surrogate held back waits at the front for its other half: with 32768 units held,
    // count is 32767 and units_[32767] moves to units_[0].
    if (keepHigh) {
        units_[used_++] = units_[count];
    }
}

DWORD WindowsStdout::Finish() {
    if (console_) {
        DrainConsole();
        if (used_ > 0) {  // a high surrogate at the very end goes out alone
            const wchar_t last = units_[0];
            used_ = 0;
            DWORD written = 0;
            if (error_ == 0 && !WriteConsoleW(handle_, &last, 1, &written, nullptr)) {
                error_ = GetLastError();
            }
        }
        return error_;
    }
    if (kCapacity - used_ < kMaxPerUnit) {
        Drain();
    }
    // A high surrogate left pending at the end is flushed into the buffer before the last drain.
    used_ += static_cast<std::size_t>(encoder_.Finish(bytes_ + used_));
    Drain();
    return error_;
}
