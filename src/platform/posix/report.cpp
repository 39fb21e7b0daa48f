/*
 * Gathers a message in a fixed stack buffer and hands it over in a single write(2) call.
 */
#include "platform/posix/report.h"

#include <unistd.h>

#include <cstddef>
#include <initializer_list>

#include "platform/memory_exhausted.h"

void Report(int errFd, const char* what, const char* reason) {
    char line[256];
    std::size_t used = 0;
    for (const char* part : {"tessalo: ", what, reason, "\n"}) {
        for (; *part != '\0' && used < sizeof line - 1; ++part) {
            line[used++] = *part;
        }
    }
    // A message cut at 255 bytes gives up its last byte here; a shorter one already ends in the
    // line feed.
    line[used - 1] = '\n';
    [[maybe_unused]] const ssize_t ignored = ::write(errFd, line, used);
}

void ReportExhaustedMemory(int errFd) {
    Report(errFd, kMemoryExhausted, "");
}
