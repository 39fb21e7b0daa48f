// The byte sink's calls to the system, kept in a file of their own so that a test can link
// stand-ins for them and watch how the sink cuts its output into calls and waits for a full pipe.
#pragma once

#include <windows.h>

// Hands `count` bytes to the file or pipe; sets `written` and returns 0, or returns the error.
DWORD WriteByteChunk(HANDLE handle, const char* bytes, DWORD count, DWORD& written);

// Whether `handle` is a pipe in no-wait mode (PIPE_NOWAIT), which takes nothing while it is full
// and reports that as a successful write of 0 bytes.
bool IsNoWaitPipe(HANDLE handle);

// Lets such a pipe's reader make room: sleeps for `milliseconds`.
void PauseForPipe(DWORD milliseconds);
