// Exhausted memory ends the program here, reported, rather than thrown as std::bad_alloc. Throwing
// needs memory of its own: the exception object comes from malloc, or else from an emergency pool
// that the C++ runtime fills before main only when there is memory for it. Where both fail the
// runtime calls std::terminate, and the run dies by SIGABRT without a word. Every allocation of a
// run comes before its first byte goes out, so nothing of the message is out when this runs, and
// nothing buffered is flushed by _exit.
#include <unistd.h>

#include "platform/posix/memory.h"
#include "platform/posix/report.h"

void OnExhaustedMemory() {
    ReportExhaustedMemory(STDERR_FILENO);
    ::_exit(1);
}
