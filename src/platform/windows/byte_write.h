// One WriteFile call, kept in a file of its own so that a test can link a recording stand-in for
// it and watch how the byte sink cuts its output into calls.
#pragma once

#include <windows.h>

// Hands `count` bytes to the file or pipe; sets `written` and returns 0, or returns the error.
DWORD WriteByteChunk(HANDLE handle, const char* bytes, DWORD count, DWORD& written);
