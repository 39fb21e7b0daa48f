#include "platform/windows/byte_write.h"

DWORD WriteByteChunk(HANDLE handle, const char* bytes, DWORD count, DWORD& written) {
    written = 0;
    if (WriteFile(handle, bytes, count, &written, nullptr) == 0) {
        return GetLastError();
    }
    return 0;
}
