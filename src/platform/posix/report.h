// What goes wrong, told on standard error on POSIX: one line, "tessalo: ", what went wrong, a
// reason and a line feed, built without allocating: memory may be what ran out. Nothing is left to
// tell if standard error fails as well, so its own errors go unreported.
#pragma once

void Report(int errFd, const char* what, const char* reason);

// "tessalo: memory exhausted".
void ReportExhaustedMemory(int errFd);
