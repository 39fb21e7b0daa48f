#include "windows/run_raw_line.h"

#include <windows.h>

#include <vector>

namespace {

std::string ReadAll(HANDLE handle) {
    std::string bytes;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        bytes.append(buffer, n);
    }
    return bytes;
}

// A pipe whose write end the child inherits.
void MakePipe(HANDLE& read, HANDLE& write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    CreatePipe(&read, &write, &inherit, 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
}

bool IsUnwritableConsole(RawStdout mode) {
    return mode == RawStdout::ConsoleInput || mode == RawStdout::ReadOnlyConsoleOutput ||
           mode == RawStdout::ReadOnlyScreenBuffer;
}

// The handle of the caller's console that `mode` names, one the child inherits.
HANDLE UnwritableConsoleHandle(RawStdout mode) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (mode) {
        case RawStdout::ConsoleInput:
            return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, kShared, &inherit,
                               OPEN_EXISTING, 0, nullptr);
        case RawStdout::ReadOnlyConsoleOutput:
            return CreateFileW(L"CONOUT$", GENERIC_READ, kShared, &inherit, OPEN_EXISTING, 0,
                               nullptr);
        case RawStdout::ReadOnlyScreenBuffer:
            return CreateConsoleScreenBuffer(GENERIC_READ, kShared, &inherit,
                                             CONSOLE_TEXTMODE_BUFFER, nullptr);
        default:
            return INVALID_HANDLE_VALUE;
    }
}

// Returns once the pipe holds as much as it can, or once the program has ended. The message is
// far larger than the pipe, so a program that fills it has more to write and meets it full; and
// since Wine takes a write whole or not at all, and the program's first offer of a block is larger
// than the pipe, under Wine the pipe fills only after the program has been refused (a write of 0
// bytes) several times. Each look waits a little on the program's end, which spaces the looks and
// decides nothing.
void WaitUntilFull(HANDLE read, HANDLE process, RawRun& run) {
    GetNamedPipeInfo(read, nullptr, nullptr, &run.pipeSize, nullptr);
    while (PeekNamedPipe(read, nullptr, 0, nullptr, &run.heldUnread, nullptr) != 0 &&
           run.heldUnread < run.pipeSize && WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    }
}

// Starts the program, trying again only where Wine failed to start it: under load a new process
// now and then ends before Wine has finished starting it, which it reports as ERROR_INTERNAL_ERROR.
// Any other error is reported at once, and that one after the last attempt.
bool Start(const std::wstring& program, std::vector<wchar_t>& line, DWORD flags,
           STARTUPINFOW& startup, PROCESS_INFORMATION& process, std::string& error) {
    constexpr int kAttempts = 10;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                           nullptr, &startup, &process) != 0) {
            return true;
        }
        const DWORD code = GetLastError();
        error = "CreateProcessW failed: error " + std::to_string(code) + " (attempt " +
                std::to_string(attempt) + ")";
        if (code != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    return false;
}

}  // namespace

std::wstring BesideThisProgram(const wchar_t* fileName) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    dir.erase(dir.find_last_of(L"\\/") + 1);
    return dir + fileName;
}

RawRun RunRawLine(const std::wstring& program, const std::wstring& rawLine, RawStdout mode,
                  RawConsole console) {
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (IsUnwritableConsole(mode)) {
        outWrite = UnwritableConsoleHandle(mode);
    } else {
        MakePipe(outRead, outWrite);
    }
    MakePipe(errRead, errWrite);
    if (mode == RawStdout::ClosedPipe) {
        CloseHandle(outRead);
        outRead = nullptr;
    }
    if (mode == RawStdout::NoWaitPipeReadOnceFull) {
        DWORD noWait = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        SetNamedPipeHandleState(outWrite, &noWait, nullptr, nullptr);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(rawLine.begin(), rawLine.end());
    line.push_back(L'\0');
    RawRun run;
    const DWORD flags = console == RawConsole::HiddenOfItsOwn ? CREATE_NO_WINDOW : 0;
    DWORD consoleMode = 0;
    bool started = false;
    if (IsUnwritableConsole(mode) && GetConsoleMode(outWrite, &consoleMode) == 0) {
        // The program would take the handle for a file, and tell another failure.
        run.err = "no console handle of that kind here: error " + std::to_string(GetLastError());
    } else {
        started = Start(program, line, flags, startup, process, run.err);
    }
    if (!started) {
        run.exitCode = 0xFFFFFFFF;
    }
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started && mode == RawStdout::NoWaitPipeReadOnceFull) {
        WaitUntilFull(outRead, process.hProcess, run);
    }
    if (outRead != nullptr) {
        run.out = ReadAll(outRead);
        CloseHandle(outRead);
    }
    run.err += ReadAll(errRead);
    CloseHandle(errRead);
    if (process.hProcess != nullptr) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = code;
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    return run;
}
