// The program's global allocation functions on Windows: malloc and free, as the runtime's are, but
// a request the system cannot meet is reported here and ends the process with status 1, rather
// than thrown as std::bad_alloc. Throwing needs memory of its own: the exception object comes from
// malloc, or else from an emergency pool that the C++ runtime fills before main only when there is
// memory for it; where both fail the runtime calls std::terminate and the run aborts without a
// word. Every allocation of a run comes before its first unit goes out, so nothing of the message
// is out, and ExitProcess runs no destructor that could flush a sink's buffer.
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/windows/report.h"

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    ReportExhaustedMemory(GetStdHandle(STD_ERROR_HANDLE));
    ExitProcess(1);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}
