#include "platform/windows/startup.h"

#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>

#include "echo/entry.h"
#include "platform/windows/byte_out.h"
#include "platform/windows/console_out.h"
#include "platform/windows/report.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are 16-bit units");

// The raw line and every argument as 16-bit units, each followed by its NUL, all in one buffer,
// with a pointer to each argument. Plain arrays rather than strings and vectors: their growth and
// length checks would link the library's whole set of exception types into the program.
struct UnitCopies {
    std::unique_ptr<char16_t[]> units;
    const char16_t* line = nullptr;
    std::unique_ptr<const char16_t*[]> argv;
};

char16_t* CopyUnits(const wchar_t* s, char16_t* target) {
    while (*s != L'\0') {
        *target++ = static_cast<char16_t>(*s++);
    }
    *target++ = u'\0';
    return target;
}

UnitCopies CopyToUnits(const wchar_t* rawLine, int argc, const wchar_t* const* argv) {
    std::size_t total = std::wcslen(rawLine) + 1;
    for (int i = 0; i < argc; ++i) {
        total += std::wcslen(argv[i]) + 1;
    }
    UnitCopies copies{
        std::make_unique_for_overwrite<char16_t[]>(total), nullptr,
        std::make_unique_for_overwrite<const char16_t*[]>(static_cast<std::size_t>(argc) + 1)};
    char16_t* next = copies.units.get();
    copies.line = next;
    next = CopyUnits(rawLine, next);
    for (int i = 0; i < argc; ++i) {
        copies.argv[static_cast<std::size_t>(i)] = next;
        next = CopyUnits(argv[i], next);
    }
    copies.argv[static_cast<std::size_t>(argc)] = nullptr;
    return copies;
}

// The run on one kind of standard output. The stream lives inside the try block: its buffer comes
// from the heap, and an aborted run drops whatever the stream holds, so it writes nothing more.
template <EchoSink Out>
int EchoTo(const wchar_t* rawLine, int argc, const wchar_t* const* argv, HANDLE out, HANDLE err) {
    int status = 0;
    DWORD error = 0;
    try {
        Out stream(out);
        const UnitCopies copies = CopyToUnits(rawLine, argc, argv);
        status = EchoMain(copies.line, argc, copies.argv.get(), stream);
        error = stream.Finish();
    } catch (const std::bad_alloc&) {
        // Only where operator new is not the program's (a test's): the program's own reports
        // exhausted memory itself and ends the run (memory.cpp).
        ReportExhaustedMemory(err);
        return 1;
    }
    if (error != 0) {
        wchar_t reason[kReasonUnits];
        DescribeError(error, reason);
        Report(err, "write error: ", reason);
        return 1;
    }
    return status;
}

}  // namespace

int RunWindows(const wchar_t* rawLine, int argc, const wchar_t* const* argv, HANDLE out,
               HANDLE err) {
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode) != 0) {
        return EchoTo<WindowsConsoleOut>(rawLine, argc, argv, out, err);
    }
    return EchoTo<WindowsByteOut>(rawLine, argc, argv, out, err);
}
