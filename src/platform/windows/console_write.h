// One WriteConsoleW call, kept in a file of its own so that a test can link a recording stand-in
// for it and watch how the console sink cuts its output into calls.
#pragma once

#include <windows.h>

// Hands `count` units to the console; sets `written` and returns 0, or returns the error.
DWORD WriteConsoleChunk(HANDLE console, const wchar_t* units, DWORD count, DWORD& written);
