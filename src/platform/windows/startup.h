#pragma once

#include <windows.h>

// The Windows run: the echo on the real raw command line and the vector that the runtime's start-up
// split from it, standard output to `out`. Returns the exit status: 0, or 1 after a failed write or
// an exhausted memory, reported on `err`. Memory exhausted inside the program's own operator new is
// reported on standard error there, and the process ends (memory.cpp); only a throwing operator new
// gets back here.
int RunWindows(const wchar_t* rawLine, int argc, const wchar_t* const* argv, HANDLE out,
               HANDLE err);
