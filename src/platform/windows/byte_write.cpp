#include "platform/windows/byte_write.h"

DWORD WriteByteChunk(HANDLE handle, const char* bytes, DWORD count, DWORD& written) {
    written = 0;
    if (WriteFile(handle, bytes, count, &written, nullptr) == 0) {
        return GetLastError();
    }
    return 0;
}

bool IsNoWaitPipe(HANDLE handle) {
    // Fails for anything but a pipe: a file or a device.
    DWORD state = 0;
    return GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != 0 &&
           (state & PIPE_NOWAIT) != 0;
}

void PauseForPipe(DWORD milliseconds) {
    Sleep(milliseconds);
}
