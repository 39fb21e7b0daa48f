// tessalo.exe's allocation functions in a program of their own, linked as tessalo.exe is. First
// what every run relies on: each request gets a block of its own, at least as large as asked, a
// request of 0 bytes included (else the status is 2); and a released block gives its room back:
// 4 GiB in all, taken 512 MiB at a time, fits a 32-bit process only so. It says "released" on
// standard output once that is done. Then it asks for more memory than any process can have: the
// functions must report exhausted memory and end the process with status 1; the runtime's would
// throw std::bad_alloc, which nothing here catches, and abort.
//
// tessalo.exe itself cannot be starved under Wine: Wine enforces no job object's memory limit, and
// a limit on the data of the Wine process either stops Wine's own start-up or leaves the program
// all that its longest command line needs, with no limit in between.
#include <malloc.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

constexpr std::size_t kSizes[] = {0, 1, 100, 65536};

bool BlocksOfTheirOwn() {
    for (const std::size_t size : kSizes) {
        void* first = ::operator new(size);
        void* second = ::operator new(size);
        const std::size_t least = std::max<std::size_t>(size, 1);
        const bool own = first != second && _msize(first) >= least && _msize(second) >= least;
        ::operator delete(first);
        ::operator delete(second);
        if (!own) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    if (!BlocksOfTheirOwn()) {
        return 2;
    }
    for (int i = 0; i < 8; ++i) {
        void* block = ::operator new (std::size_t{512} << 20);
        static_cast<volatile char*>(block)[0] = 1;
        ::operator delete(block);
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "released\n", 9, &written, nullptr);
    void* block = ::operator new(PTRDIFF_MAX);
    ::operator delete(block);
    return 0;
}
