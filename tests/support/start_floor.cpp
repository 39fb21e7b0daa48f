// What the process tests measure tessalo's start-up floor with: the least memory in which the
// loader, the C library and the C++ runtime get as far as main. Below it a run dies before any of
// tessalo's code runs, which is not tessalo's to report.
//
// Linked from what tessalo is linked from, and the same way (tessalo_link_program): the start-up
// depends on how much there is to map and set up, and a bare C program needs less by the size of
// the C++ runtime's exception support, so tessalo would die before main where one still runs. Its
// main writes its arguments joined by blanks, as tessalo writes a plain message, without
// allocating. Only with an empty argument vector does it run tessalo's echo: that call is what
// keeps all of tessalo's code in the image.
#include <unistd.h>

#include <cstring>

#include "platform/posix/startup.h"

int main(int argc, char** argv) {
    if (argc == 0) {
        return RunPosix(argc, argv, STDOUT_FILENO, STDERR_FILENO);
    }
    for (int i = 1; i < argc; ++i) {
        if ((i > 1 && ::write(STDOUT_FILENO, " ", 1) != 1) ||
            ::write(STDOUT_FILENO, argv[i], std::strlen(argv[i])) < 0) {
            return 1;
        }
    }
    return 0;
}
