#pragma once

// What the runtime's start-up does on Windows, done on POSIX: decodes the argument vector, rebuilds
// the raw command line from it, runs the echo and delivers standard output to `outFd`. Returns the
// exit status: 0, or 1 after a failed write or an exhausted memory, reported on `errFd`. Memory
// exhausted inside the program's own operator new is reported on standard error there, and the
// process ends (exhausted_memory.cpp); only a throwing operator new gets back here.
int RunPosix(int argc, const char* const* argv, int outFd, int errFd);
