/*
 * Wraps one console write, turning the API's zero result into the thread's last error.
 */
#include "platform/windows/console_write.h"

DWORD WriteConsoleChunk(HANDLE console, const wchar_t* units, DWORD count, DWORD& written) {
    written = 0;
    if (WriteConsoleW(console, units, count, &written, nullptr) == 0) {
        return GetLastError();
    }
    return 0;
}
