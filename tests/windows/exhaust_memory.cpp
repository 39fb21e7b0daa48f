// tessalo.exe's allocation functions in a program of their own, linked as tessalo.exe is, that asks
// for more memory than any process can have. They must report exhausted memory and end the process
// with status 1; the runtime's would throw std::bad_alloc, which nothing here catches, and abort.
// tessalo.exe itself cannot be starved under Wine: Wine enforces no job object's memory limit, and
// a limit on the data of the Wine process either stops Wine's own start-up or leaves the program
// all that its longest command line needs, with no limit in between.
#include <cstddef>
#include <cstdint>
#include <new>

int main() {
    void* block = ::operator new(PTRDIFF_MAX);
    ::operator delete(block);
    return 0;
}
