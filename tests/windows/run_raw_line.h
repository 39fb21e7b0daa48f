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
// ConsoleInput, ReadOnlyConsoleOutput, ReadOnlyScreenBuffer: a handle of the caller's console that
// GetConsoleMode takes and WriteConsoleW refuses: the console's input, its output opened without
// GENERIC_WRITE, a screen buffer made without it. The caller must have a console.
enum class RawStdout {
    Pipe,
    ClosedPipe,
    NoWaitPipeReadOnceFull,
    ConsoleInput,
    ReadOnlyConsoleOutput,
    ReadOnlyScreenBuffer
};

// The program's console: the caller's, if it has one, or one of its own that no window shows
// (CREATE_NO_WINDOW). A program under Wine started from a test has none, and Wine gives none to
// AllocConsole where it can show no window.
enum class RawConsole { Callers, HiddenOfItsOwn };

// The full path of a file beside the running program.
std::wstring BesideThisProgram(const wchar_t* fileName);

RawRun RunRawLine(const std::wstring& program, const std::wstring& rawLine,
                  RawStdout mode = RawStdout::Pipe, RawConsole console = RawConsole::Callers);
