// What goes wrong, told on standard error on Windows: one line, "tessalo: ", what went wrong and
// a line end, written the way standard output is. A console gets the units through WriteConsoleW,
// whatever its code page, and anything else gets UTF-8 with an unpaired surrogate as U+FFFD, so a
// reason in the user's language arrives whole. The line is built in fixed buffers on the stack:
// memory may be what ran out. Nothing is left to tell if standard error fails as well, so its own
// errors go unreported.
#pragma once

#include <windows.h>

// The units of a reason, its NUL counted. System messages are far shorter.
inline constexpr DWORD kReasonUnits = 256;

// What the system says of `error` in the user's language, without the full stop and the line end
// that close it, or "error <n>" when the system has no text for it.
void DescribeError(DWORD error, wchar_t (&reason)[kReasonUnits]);

// The line, to a console or as bytes, as the caller found `err` to be.
void ReportOnConsole(HANDLE err, const char* what, const wchar_t* reason);
void ReportAsBytes(HANDLE err, const char* what, const wchar_t* reason);

// The line, to a console if `err` is one, as bytes otherwise.
void Report(HANDLE err, const char* what, const wchar_t* reason);

// "tessalo: memory exhausted", to a console if `err` is one, as bytes otherwise.
void ReportExhaustedMemory(HANDLE err);
