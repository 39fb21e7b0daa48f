// Starts tessalo.exe with the message hi and, as its standard output, a handle of this program's
// console that GetConsoleMode takes and WriteConsoleW refuses, named by argument 1: input,
// read-only-output or read-only-buffer (see RawStdout). Writes what tessalo.exe wrote to standard
// error on its own and ends with its exit code; 2 for another argument. Start it in a console of
// its own (RawConsole::HiddenOfItsOwn): a test under Wine has none to lend it.
#include <windows.h>

#include <string>

#include "windows/run_raw_line.h"

namespace {

struct Kind {
    const wchar_t* name;
    RawStdout handle;
};

constexpr Kind kKinds[] = {{L"input", RawStdout::ConsoleInput},
                           {L"read-only-output", RawStdout::ReadOnlyConsoleOutput},
                           {L"read-only-buffer", RawStdout::ReadOnlyScreenBuffer}};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (const Kind& kind : kKinds) {
        if (argc == 2 && std::wstring(argv[1]) == kind.name) {
            const RawRun run =
                RunRawLine(BesideThisProgram(L"..\\tessalo.exe"), L"tessalo hi", kind.handle);
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), run.err.data(),
                      static_cast<DWORD>(run.err.size()), &written, nullptr);
            return static_cast<int>(run.exitCode);
        }
    }
    return 2;
}
