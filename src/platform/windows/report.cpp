#include "platform/windows/report.h"

#include <cstddef>

#include "platform/memory_exhausted.h"
#include "platform/windows/byte_out.h"
#include "platform/windows/console_out.h"

namespace {

// Room for the longest line, so that it goes out in one write: "tessalo: " and what went wrong, a
// reason of kReasonUnits units of 3 bytes at most (a surrogate pair is 4 bytes for 2 units), the
// line end and the byte sink's margin.
constexpr std::size_t kLineUnits = 2 * kReasonUnits;
constexpr std::size_t kLineBytes = 4 * kReasonUnits;

// The line ends and the full stop of a system message; U+3002 is the one of Chinese and Japanese.
bool ClosesAMessage(wchar_t unit) {
    return unit == L'\r' || unit == L'\n' || unit == L' ' || unit == L'.' || unit == L'\x3002';
}

DWORD DescribeByNumber(DWORD error, wchar_t* reason) {
    DWORD used = 0;
    for (const wchar_t* p = L"error "; *p != L'\0'; ++p) {
        reason[used++] = *p;
    }
    wchar_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + error % 10);
        error /= 10;
    } while (error != 0);
    while (count > 0) {
        reason[used++] = digits[--count];
    }
    return used;
}

template <typename Out>
void WriteLine(Out& out, const char* what, const wchar_t* reason) {
    for (const char* part : {"tessalo: ", what}) {
        for (; *part != '\0'; ++part) {
            out.PutUnit(static_cast<char16_t>(static_cast<unsigned char>(*part)));
        }
    }
    for (; *reason != L'\0'; ++reason) {
        out.PutUnit(static_cast<char16_t>(*reason));
    }
    out.PutUnit(u'\n');
    out.Finish();
}

}  // namespace

void DescribeError(DWORD error, wchar_t (&reason)[kReasonUnits]) {
    // Language 0: the thread's, then the user's, then the system's, then English. The width mask
    // makes the line breaks inside a message blanks, so that the report stays one line.
    DWORD end = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
        nullptr, error, 0, reason, kReasonUnits, nullptr);
    while (end > 0 && ClosesAMessage(reason[end - 1])) {
        --end;
    }
    if (end == 0) {
        end = DescribeByNumber(error, reason);
    }
    reason[end] = L'\0';
}

void ReportOnConsole(HANDLE err, const char* what, const wchar_t* reason) {
    wchar_t units[kLineUnits];
    WindowsConsoleOut out(err, units);
    WriteLine(out, what, reason);
}

void ReportAsBytes(HANDLE err, const char* what, const wchar_t* reason) {
    char bytes[kLineBytes];
    WindowsByteOut out(err, bytes);
    WriteLine(out, what, reason);
}

void Report(HANDLE err, const char* what, const wchar_t* reason) {
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode) != 0) {
        ReportOnConsole(err, what, reason);
    } else {
        ReportAsBytes(err, what, reason);
    }
}

void ReportExhaustedMemory(HANDLE err) {
    Report(err, kMemoryExhausted, L"");
}
