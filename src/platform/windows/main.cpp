#include <windows.h>

#include "platform/windows/startup.h"

#ifdef __MINGW32__
// Arguments reach the program as typed: the start-up expands no wildcards.
extern "C" {
int _dowildcard = 0;
}
#endif

int wmain(int argc, wchar_t** argv, wchar_t** /*envp*/) {
    return RunWindows(GetCommandLineW(), argc, argv, GetStdHandle(STD_OUTPUT_HANDLE),
                      GetStdHandle(STD_ERROR_HANDLE));
}
