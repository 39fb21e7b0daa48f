// Forced into GoogleTest's own sources in the 32-bit Windows build (cmake/TessaloGTest.cmake,
// which says why): the text of a skipped or failed case goes to the report only, not also to a
// debugger through OutputDebugStringA, which raises and catches an exception to reach one.
#define NOMINMAX
#include <windows.h>

inline void DiscardDebuggerText(const char*) {}

#define OutputDebugStringA DiscardDebuggerText
