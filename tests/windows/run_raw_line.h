// Starts a program with CreateProcessW and an exact raw command line, so that the runtime's real
// start-up splits that line, and collects what it writes and its exit code.
#pragma once

#include <string>

struct RawRun {
    std::string out;
    std::string err;
    unsigned long exitCode = 0;
};

enum class RawStdout { Pipe, ClosedPipe };

// The full path of a file beside the running program.
std::wstring BesideThisProgram(const wchar_t* fileName);

RawRun RunRawLine(const std::wstring& program, const std::wstring& rawLine,
                  RawStdout mode = RawStdout::Pipe);
