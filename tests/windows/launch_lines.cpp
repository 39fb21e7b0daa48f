// Runs tessalo.exe (beside this program) once for each line of standard input, each line being
// the UTF-8 of an exact raw command line, and writes for each run, to the file named by argument
// 1, "<exit code> <out bytes> <err bytes>\n" followed by what it wrote to standard output and to
// standard error. Lets a POSIX
// test drive the Windows build through the real Windows start-up.
#include <windows.h>

#include <cstdio>
#include <string>

#include "windows/run_raw_line.h"

namespace {

std::wstring FromUtf8(const std::string& bytes) {
    if (bytes.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(bytes.size());
    std::wstring units(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, units.data(),
                        static_cast<int>(units.size()));
    return units;
}

void WriteAll(HANDLE out, const std::string& bytes) {
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return 2;
    }
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return 3;
    }
    std::string input;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        input.append(buffer, n);
    }
    const std::wstring program = BesideThisProgram(L"tessalo.exe");
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) {
            end = input.size();
        }
        const RawRun run = RunRawLine(program, FromUtf8(input.substr(start, end - start)));
        WriteAll(out, std::to_string(run.exitCode) + " " + std::to_string(run.out.size()) + " " +
                          std::to_string(run.err.size()) + "\n" + run.out + run.err);
        start = end + 1;
    }
    CloseHandle(out);
    return 0;
}
