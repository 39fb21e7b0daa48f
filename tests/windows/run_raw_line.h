// Starts a program with CreateProcessW and an exact raw command line, so that the runtime's real
// start-up splits that line, and collects what it writes and its exit code.
#pragma once

#include <string>

struct RawRun {
    std::string out;
    std::string err;
    unsigned long exitCode = 0;
};

// NoWaitPipeReadLate: a pipe in no-wait mode (PIPE_NOWAIT), of the system's default size, read
// only once it has held data for 300 ms, so that the program finds it full.
enum class RawStdout { Pipe, ClosedPipe, NoWaitPipeReadLate };

// The full path of a file beside the running program.
std::wstring BesideThisProgram(const wchar_t* fileName);

RawRun RunRawLine(const std::wstring& program, const std::wstring& rawLine,
                  RawStdout mode = RawStdout::Pipe);
