// Starts a program with CreateProcessW and an exact raw command line, so that the runtime's real
// start-up splits that line, and collects what it writes and its exit code.
#pragma once

#include <string>

struct RawRun {
    std::string out;
    std::string err;
    unsigned long exitCode = 0;
    // With NoWaitPipeReadOnceFull: the pipe's size, and what it held when reading began.
    unsigned long pipeSize = 0;
    unsigned long heldUnread = 0;
};

// NoWaitPipeReadOnceFull: a pipe in no-wait mode (PIPE_NOWAIT), of the system's default size, read
// only once it holds as much as it can, so that the program meets it full.
enum class RawStdout { Pipe, ClosedPipe, NoWaitPipeReadOnceFull };

// The full path of a file beside the running program.
std::wstring BesideThisProgram(const wchar_t* fileName);

RawRun RunRawLine(const std::wstring& program, const std::wstring& rawLine,
                  RawStdout mode = RawStdout::Pipe);
