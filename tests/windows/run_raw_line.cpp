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

// Returns once the pipe has held data for a while, so that a program writing more than it holds
// has long found it full; or once the program has ended without writing.
void WaitUntilFull(HANDLE read, HANDLE process) {
    DWORD queued = 0;
    while (PeekNamedPipe(read, nullptr, 0, nullptr, &queued, nullptr) != 0 && queued == 0 &&
           WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    }
    Sleep(300);
}

}  // namespace

std::wstring BesideThisProgram(const wchar_t* fileName) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    dir.erase(dir.find_last_of(L"\\/") + 1);
    return dir + fileName;
}

RawRun RunRawLine(const std::wstring& program, const std::wstring& rawLine, RawStdout mode) {
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    MakePipe(outRead, outWrite);
    MakePipe(errRead, errWrite);
    if (mode == RawStdout::ClosedPipe) {
        CloseHandle(outRead);
        outRead = nullptr;
    }
    if (mode == RawStdout::NoWaitPipeReadLate) {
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
    // Wine now and then fails to start a process under load (ERROR_INTERNAL_ERROR); that is the
    // harness's trouble, not the program's, so a start is tried a few times.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &process) != 0;
        if (!started) {
            run.err = "CreateProcessW failed: error " + std::to_string(GetLastError());
            Sleep(100);
        }
    }
    if (!started) {
        run.exitCode = 0xFFFFFFFF;
    } else {
        run.err.clear();
    }
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (started && mode == RawStdout::NoWaitPipeReadLate) {
        WaitUntilFull(outRead, process.hProcess);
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
